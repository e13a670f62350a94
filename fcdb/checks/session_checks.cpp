// session_checks.cpp: a file's warnings, worded from the session's facts and fcdb's own reading
// of the file's bytes.
#include "checks/session_checks.h"

#include "core/error.h"
#include "inspect/form_fields.h"
#include "inspect/record_chain.h"
#include "recover/chain_judgement.h"
#include "recover/findings.h"
#include "recover/run_judgement.h"

#include <algorithm>

namespace fcdb {

void refuseWarnings(const FileBytes &file, const std::vector<Problem> &warnings) {
    throw FileError(FileSide::Input, FileFault::Refused, file.name(), joinedProblems(warnings));
}

std::vector<Problem> sessionWarnings(const FilterSession &session) {
    const FileBytes &file = session.file();
    const HeaderFacts &header = session.header();
    const long fields = static_cast<long>(session.fields().size());
    // Fields the form definition defines, by fcdb's own count (-1: none to count).
    const int formFields = session.opened() ? formFieldCount(file.bytes(), header) : -1;
    std::vector<Problem> w;
    const auto found = [&](Problem p) {
        p.path = file.name();
        w.push_back(std::move(p));
    };
    if (session.leadingWarning()) found(*session.leadingWarning());
    const int firstTexts = session.firstRecordTexts();
    const long delivered = firstTexts >= 0 ? std::min<long>(firstTexts, fields) : fields;
    if (formFields > delivered)
        found({.kind = header.newVariant ? ProblemKind::FieldsCutByHeader : ProblemKind::FieldsEndedByEmpty,
               .count = delivered,
               .expected = formFields,
               .limit = header.fieldCount});
    if (header.newVariant && formFields >= 0 && header.fieldCount > formFields)
        found({.kind = ProblemKind::HeaderFieldsBeyondForm, .count = formFields, .expected = header.fieldCount});
    if (session.chainGoesOn())
        found({.kind = ProblemKind::ChainGoesOn,
               .count = oldChainRecordCount(file.bytes(), header),
               .expected = header.recordCount});
    if (auto m = session.countMismatch()) found(*m);
    // Records whose chain runs through a block that recovery would call damaged: the filter hands
    // on what it reads there, overwritten bytes among it. A repaired image (a session limited to
    // the rows recovery laid out) holds only the records that recovery's same rules kept.
    if (session.opened() && session.recordLimit() < 0) {
        const auto damaged = header.newVariant
                                 ? recovery::damagedRunBlocks(file.bytes(), header,
                                                              formFields >= 1 ? formFields : static_cast<int>(fields))
                                 : recovery::damagedRecordBlocks(file.bytes(), header,
                                                                 std::max<int>(formFields, static_cast<int>(fields)));
        if (!damaged.empty()) {
            Problem p = blockProblem(ProblemKind::RecordBlockDamaged, damaged.front().block);
            p.count = static_cast<long>(damaged.size());
            p.text = recovery::damageWords(damaged.front());
            found(std::move(p));
        }
    }
    if (file.streamCut()) found(file.cutWarning());
    return w;
}

} // namespace fcdb
