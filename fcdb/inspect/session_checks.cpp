// session_checks.cpp: a file's warnings, worded from the session's facts and fcdb's own reading
// of the file's bytes.
#include "inspect/session_checks.h"

#include "core/error.h"
#include "inspect/form_fields.h"
#include "inspect/record_chain.h"
#include "recover/chain_judgement.h"
#include "recover/findings.h"

#include <algorithm>

namespace fcdb {

namespace {

// Rewords a refused open as a FileError, and lists what a session's file holds that its delivered
// records do not carry. Both jobs begin with the file bytes and facts the session keeps, and put
// fcdb's own counters beside them. Warnings are appended in a fixed order, with each test adding
// at most one sentence, so the caller can print them as they come.
std::string counted(long n, const char *what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

} // namespace

void refuseWarnings(const FileBytes &file, const std::vector<std::string> &warnings) {
    std::string all;
    for (const auto &w : warnings) all += (all.empty() ? "" : "; ") + w;
    throw FileError(FileSide::Input, FileFault::Refused, file.name(), all);
}

std::vector<std::string> sessionWarnings(const FilterSession &session) {
    const FileBytes &file = session.file();
    const HeaderFacts &header = session.header();
    const long fields = static_cast<long>(session.fields().size());
    // Fields the form definition defines, by fcdb's own count (-1: none to count).
    const int formFields = session.opened() ? formFieldCount(file.bytes(), header) : -1;
    std::vector<std::string> w;
    if (!session.leadingWarning().empty()) w.push_back(session.leadingWarning());
    const int firstTexts = session.firstRecordTexts();
    const long delivered = firstTexts >= 0 ? std::min<long>(firstTexts, fields) : fields;
    if (formFields > delivered) {
        std::string s = "the form names " + counted(formFields, "field") + "; " + std::to_string(delivered) +
                        (delivered == 1 ? " is" : " are") + " delivered: ";
        s += header.newVariant
                 ? "the header counts " + counted(header.fieldCount, "field")
                 : std::string("the first record's empty value ends the field count (fcdb recover delivers them all)");
        w.push_back(s);
    }
    if (header.newVariant && formFields >= 0 && header.fieldCount > formFields)
        w.push_back("the header counts " + counted(header.fieldCount, "field") + "; the form names " +
                    std::to_string(formFields));
    if (session.chainGoesOn()) {
        const int chain = oldChainRecordCount(file.bytes(), header);
        w.push_back("the header counts " + counted(header.recordCount, "record") + "; the chain holds " +
                    (chain > header.recordCount ? std::to_string(chain) : std::string("more")) +
                    " (--all-records reads them all)");
    }
    if (auto m = session.countMismatch()) w.push_back(*m);
    // Records whose chain runs through a block that recovery would call damaged: the filter hands
    // on what it reads there, overwritten bytes among it. A repaired image (a session limited to
    // the rows recovery laid out) holds only the records that recovery's same rules kept.
    if (!header.newVariant && session.opened() && session.recordLimit() < 0) {
        const auto damaged =
            recovery::damagedRecordBlocks(file.bytes(), header, std::max<int>(formFields, static_cast<int>(fields)));
        if (!damaged.empty()) {
            const recovery::Damage &d = damaged.front();
            std::string s = recovery::blockPlace(d.block) + " seems damaged: " + d.problem;
            if (damaged.size() > 1) s += " (and " + counted(static_cast<long>(damaged.size()) - 1, "more block") + ")";
            w.push_back(s + "; the values delivered from there may be corrupted: fcdb recover reads around " +
                        (damaged.size() > 1 ? "them" : "it"));
        }
    }
    if (file.streamCut()) w.push_back(file.cutWarning());
    return w;
}

} // namespace fcdb
