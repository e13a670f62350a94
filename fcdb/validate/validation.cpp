// validation.cpp: grading a file by opening it as every front end does, reading every record,
// and looking through its blocks as recovery does for what the filter steps over.
#include "validate/validation.h"

#include "core/error.h"
#include "inspect/header.h"
#include "inspect/refusal.h"
#include "checks/session_checks.h"
#include "open/open.h"
#include "recover/recover.h"

namespace fcdb {

namespace {

// Warnings that say an object is not whole or a count disagrees: a file that shows one is
// well-formed, not valid. The others (a doubt about the code page, a database of no records)
// say what a reader should know, not what is wrong.
bool breaksValidity(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::FieldsEndedByEmpty:
    case ProblemKind::FieldsCutByHeader:
    case ProblemKind::HeaderFieldsBeyondForm:
    case ProblemKind::ChainGoesOn:
    case ProblemKind::CountMismatch:
    case ProblemKind::InputCut:
    case ProblemKind::RecordBlockDamaged:
    case ProblemKind::BlockDamaged: return true;
    default: return false;
    }
}

void add(Validation &v, Problem p, bool error) {
    if (p.path.empty()) p.path = v.file;
    v.messages.push_back({std::move(p), error});
}

} // namespace

bool Validation::warned() const {
    for (const ValidationMessage &m : messages)
        if (!m.error) return true;
    return false;
}

const char *levelName(ValidationLevel level) {
    switch (level) {
    case ValidationLevel::NotThisFormat: return "not-this-format";
    case ValidationLevel::NotWellFormed: return "not-well-formed";
    case ValidationLevel::WellFormed: return "well-formed";
    case ValidationLevel::Valid: return "valid";
    }
    return "not-this-format";
}

Validation validateFile(const std::shared_ptr<const FilterLibrary> &filter, const std::string &path) {
    const std::shared_ptr<const FileBytes> bytes = FileBytes::open(path);
    Validation v;
    v.file = bytes->name();
    v.size = bytes->size();
    const HeaderFacts header = readHeader(bytes->bytes());
    if (header.hasSignature) v.variant = header.newVariant ? "new" : "old";

    OpenRequest request;
    request.bytes = bytes;
    std::optional<OpenedDatabase> db;
    try {
        db = openDatabase(filter, request);
    } catch (const FileError &) {
        // The refusal as a value: the filter's reason, read again the way the open words it.
        FilterSession session(filter, bytes);
        std::optional<OpenRefusal> refusal;
        try {
            session.open();
        } catch (const OpenRefused &e) {
            refusal = describeOpenFailure(bytes->bytes(), e.failure());
        }
        if (!refusal) refusal = OpenRefusal{FileFault::Damaged, {.kind = ProblemKind::DamagedStructure}};
        const ProblemKind kind = refusal->problem.kind;
        v.level = kind == ProblemKind::NotDatabase || kind == ProblemKind::EmptyFile ? ValidationLevel::NotThisFormat
                                                                                     : ValidationLevel::NotWellFormed;
        add(v, refusal->problem, true);
        if (header.hasSignature)
            for (Problem &p : damageFound(*bytes)) add(v, std::move(p), p.kind == ProblemKind::BlockDamaged);
        return v;
    }

    v.level = ValidationLevel::Valid;
    try {
        RawRecord r;
        int delivered = 0;
        while (db->session->next(r)) ++delivered;
        v.records = delivered;
    } catch (const FileError &e) {
        // A record the filter cannot read: the structure read, an object not.
        v.level = ValidationLevel::WellFormed;
        add(v, {.kind = ProblemKind::DamagedStructure, .text = e.what()}, true);
    }
    for (Problem &p : db->warnings) add(v, std::move(p), false);
    for (Problem &p : sessionWarnings(*db->session)) {
        const bool error = breaksValidity(p.kind);
        add(v, std::move(p), error);
    }
    // What the filter steps over: blocks no object it reads holds, damaged all the same.
    for (Problem &p : damageFound(*bytes)) {
        const bool error = breaksValidity(p.kind);
        add(v, std::move(p), error);
    }
    for (const ValidationMessage &m : v.messages)
        if (m.error) v.level = ValidationLevel::WellFormed;
    return v;
}

} // namespace fcdb
