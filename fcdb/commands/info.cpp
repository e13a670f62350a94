// info.cpp: "fcdb info FILE... [--json]": what a database holds, without writing anything.
#include "commands/commands.h"
#include "context/recover_flags.h"

#include "encoding/decoder.h"
#include "core/error.h"
#include "core/json_release.h"
#include "output/stdout.h"
#include "export/pipeline.h"
#include "recover/recover.h"
#include "fcformat.h"
#include "checks/session_checks.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <optional>

namespace fcdb {

namespace {

struct Facts {
    std::string file;
    std::string variant;
    std::size_t size = 0;
    int headerCount = 0;
    int delivered = 0;
    std::vector<std::pair<std::string, int>> fields;
    std::vector<ColumnGuess> types; // with --types infer: each field's
    std::optional<std::string> mismatch;
    std::vector<std::string> warnings;
    EncodingChoice encoding;
};

Facts gather(AppContext &ctx, const std::string &path, const RecoverFlags &recovery, const ColumnTyping &typing,
             LineBreaks lineBreaks) {
    OpenRequest request = ctx.request(path);
    recovery.apply(request);
    request.typing = typing;
    request.lineBreaks = lineBreaks;
    // The records are counted, their values not read, unless their types are inferred: then from
    // the whole values an export would type.
    request.displayText = typing.types != ColumnTypes::Infer;
    OpenedDatabase db = ctx.open(request);
    FilterSession *session = db.session.get();
    TextDecoder &decoder = db.decoder;
    Facts f;
    f.encoding = db.choice;
    f.file = session->file().name();
    // The file's own size and count, also when it is read through a repaired image.
    f.variant = variantName(session->inputHeader());
    f.size = db.input->size();
    f.headerCount = readHeader(db.input->bytes()).recordCount;
    for (const auto &d : session->fields()) f.fields.emplace_back(decoder.toUtf8(d.name), d.width);
    if (typing.types == ColumnTypes::Infer) {
        ColumnChoice all; // every field, as the list of fields shows them
        for (std::size_t i = 0; i < f.fields.size(); ++i) all.kept.push_back(i);
        f.types = inferColumnTypes(*session, decoder, all, typing.options);
    }
    RawRecord r;
    while (session->next(r)) ++f.delivered;
    if (const auto m = session->countMismatch()) f.mismatch = problem(*m);
    f.warnings = problems(sessionWarnings(*session));
    // Recovered: what recovery says of the file comes first, as the other commands warn of it.
    if (db.recovery) f.warnings.insert(f.warnings.begin(), db.recovery->summary());
    return f;
}

std::string text(const Facts &f) {
    std::string s;
    s += f.file + "\n";
    s += "  format:   " FCFILTER_FORMAT_NAME ", " + f.variant + " variant\n";
    s += "  size:     " + std::to_string(f.size) + " bytes (" +
         std::to_string((f.size + FC_BLOCK_SIZE - 1) / FC_BLOCK_SIZE) + " blocks)\n";
    s += "  records:  " + std::to_string(f.delivered) + " delivered, " + std::to_string(f.headerCount) +
         " in the header\n";
    s += "  encoding: " + describeChoice(f.encoding) + "\n";
    s += "  fields:   " + std::to_string(f.fields.size()) + "\n";
    for (std::size_t i = 0; i < f.fields.size(); ++i) {
        char num[32];
        std::snprintf(num, sizeof num, "%5zu  ", i + 1);
        std::string name = f.fields[i].first.empty() ? "(no name)" : f.fields[i].first;
        std::size_t w = displayWidth(name);
        if (w < 40) name += std::string(40 - w, ' ');
        s += std::string("  ") + num + name + " width " + std::to_string(f.fields[i].second);
        if (i < f.types.size())
            s += std::string(", ") + columnTypeName(f.types[i].type) + ", " + std::to_string(f.types[i].empty) +
                 " empty";
        s += "\n";
    }
    return s;
}

// Everything below is built in place in the command's one array and freed from the leaves up
// (core/json_release.h): no filled JSON value is left for its own destructor, which allocates,
// so memory that runs out while building gives "out of memory", not an abort.

void putFacts(nlohmann::ordered_json &j, const Facts &f) {
    j = nlohmann::ordered_json::object();
    j["file"] = f.file;
    j["format"] = FCFILTER_FORMAT_NAME;
    j["mime_type"] = FC_MIME_TYPE;
    j["puid"] = FC_PUID;
    j["variant"] = f.variant;
    j["size"] = f.size;
    j["records"] = f.delivered;
    j["header_records"] = f.headerCount;
    // The containers' keys go in before any is filled, so that no later key moves a filled one.
    for (const char *key : {"encoding", "fields", "warnings"}) j[key] = nullptr;
    putChoiceJson(j["encoding"], f.encoding);
    auto &fields = j["fields"];
    fields = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < f.fields.size(); ++i) {
        auto &field = fields.emplace_back(nlohmann::ordered_json::object());
        field["name"] = f.fields[i].first;
        field["width"] = f.fields[i].second;
        if (i < f.types.size()) {
            field["type"] = columnTypeName(f.types[i].type);
            field["empty"] = f.types[i].empty;
        }
    }
    // One list, always there, so that programs need not test for it; the count mismatch is one
    // of its entries.
    auto &warnings = j["warnings"];
    warnings = nlohmann::ordered_json::array();
    for (const auto &w : f.warnings) warnings.push_back(w);
}

// A copy of a plain value into an ordered one, built in place: each object's room is reserved
// before its first key, so that no key moves a member already filled.
void putCopy(nlohmann::ordered_json &to, const nlohmann::json &from) {
    if (from.is_object()) {
        to = nlohmann::ordered_json::object();
        to.get_ref<nlohmann::ordered_json::object_t &>().reserve(from.size());
        for (const auto &[key, value] : from.items()) putCopy(to[key], value);
    } else if (from.is_array()) {
        to = nlohmann::ordered_json::array();
        for (const auto &value : from) putCopy(to.emplace_back(), value);
    } else {
        to = nlohmann::ordered_json(from);
    }
}

// A file that could not be read keeps its place in the list, with the reason.
void putFailed(nlohmann::ordered_json &j, const std::string &path, std::string message) {
    const std::string file = path == "-" ? "<stdin>" : path;
    if (message.rfind(file + ": ", 0) == 0) message.erase(0, file.size() + 2);
    j = nlohmann::ordered_json::object();
    j["file"] = file;
    j["error"] = message;
    // Where its blocks show damage: the first damaged block, its bytes and its problem.
    if (path == "-") return; // standard input is read once
    try {
        nlohmann::json damage = firstDamage(*FileBytes::open(path));
        const JsonRelease release(damage);
        if (!damage.is_null()) putCopy(j["damage"], damage);
    } catch (const FileError &) {}
}

} // namespace

void registerInfoCommand(CLI::App &app, AppContext &ctx) {
    auto *cmd = app.add_subcommand("info", "Show the format, record count and fields of databases");
    struct Args {
        std::vector<std::string> files;
        bool json = false;
        TypeFlags typing;
        std::string lineBreaks = "join";
        RecoverFlags recovery;
    };
    auto args = std::make_shared<Args>();
    cmd->add_option("FILE", args->files, "Database files ('-' for standard input)")->required()->type_name("");
    cmd->add_flag("--json", args->json, "One JSON array with an object per file, for programs");
    args->typing.add(cmd);
    addLineBreaksOption(cmd, args->lineBreaks,
                        "With --types infer: the values typed with their line breaks 'join'ed or 'keep'ed, as "
                        "export gives them");
    args->recovery.add(cmd);
    cmd->callback([&ctx, args] {
        ctx.encodingOption(); // an unknown code page is a usage error before any file is read
        const ColumnTyping typing = parseTyping(args->typing.types, args->typing.yearPivot);
        const LineBreaks lineBreaks = parseLineBreaks(args->lineBreaks);
        auto all = nlohmann::ordered_json::array();
        const JsonRelease release(all);
        bool first = true;
        for (const auto &path : args->files) {
            std::optional<Facts> f;
            try {
                f = gather(ctx, path, args->recovery, typing, lineBreaks);
            } catch (const FileError &e) {
                std::cerr << "fcdb: " << e.what() << std::endl;
                ctx.exitCode = 1;
                if (args->json) putFailed(all.emplace_back(), path, e.what());
                continue;
            }
            for (const auto &w : f->warnings) ctx.warn(f->file + ": " + w);
            for (std::size_t i = 0; i < f->types.size(); ++i)
                if (const std::string note = f->types[i].note(f->fields[i].first); !note.empty())
                    ctx.warn(f->file + ": " + note);
            if (args->json) {
                putFacts(all.emplace_back(), *f);
            } else {
                // A failed write ends the command: the next file's text would fail the same way.
                writeStdout((first ? "" : "\n") + text(*f));
                first = false;
            }
        }
        if (args->json) writeStdout(all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
    });
}

} // namespace fcdb
