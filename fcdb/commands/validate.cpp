// validate.cpp: "fcdb validate FILE... [--json|--xml] [-j N]": each file's level (not this
// format, not well-formed, well-formed, valid) and every problem found, with its identifier,
// block and bytes, in the words fcdb gives it elsewhere. Exit 0 when every file is valid.
#include "commands/commands.h"
#include "core/error.h"
#include "core/stdout.h"
#include "validate/validation.h"

#include "fcformat.h"
#include "fcfilter.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <iostream>
#include <optional>
#include <thread>

namespace fcdb {

namespace {

struct Outcome {
    std::optional<Validation> v;
    std::string failure; // the file could not be read at all
};

std::string levelWords(const Validation &v) {
    std::string s;
    switch (v.level) {
    case ValidationLevel::NotThisFormat: s = "not this format"; break;
    case ValidationLevel::NotWellFormed: s = "not well-formed"; break;
    case ValidationLevel::WellFormed: s = "well-formed, not valid"; break;
    case ValidationLevel::Valid: s = "valid"; break;
    }
    return v.warned() ? s + ", with warnings" : s;
}

std::string place(const Problem &p) {
    std::string s;
    if (p.block >= 0) s += "block " + std::to_string(p.block);
    if (p.firstByte >= 0)
        s += (s.empty() ? "bytes " : ", bytes ") + std::to_string(p.firstByte) + "-" + std::to_string(p.lastByte);
    return s;
}

std::string text(const Validation &v) {
    std::string s = v.file + ": " + levelWords(v) + "\n";
    for (const ValidationMessage &m : v.messages) {
        const std::string where = place(m.problem);
        s += std::string("  ") + (m.error ? "error " : "warning ") + problemId(m.problem.kind) +
             (where.empty() ? "" : " (" + where + ")") + ": " + problem(m.problem) + "\n";
    }
    return s;
}

nlohmann::ordered_json jsonOf(const Validation &v) {
    nlohmann::ordered_json j;
    j["file"] = v.file;
    j["format"] = FCFILTER_FORMAT_NAME;
    j["puid"] = FC_PUID;
    j["mime"] = FC_MIME_TYPE;
    j["variant"] = v.variant.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(v.variant);
    j["size"] = v.size;
    j["level"] = levelName(v.level);
    j["wellFormed"] = v.level >= ValidationLevel::WellFormed;
    j["valid"] = v.level == ValidationLevel::Valid;
    j["records"] = v.records < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(v.records);
    auto &messages = j["messages"];
    messages = nlohmann::ordered_json::array();
    for (const ValidationMessage &m : v.messages) {
        auto &e = messages.emplace_back();
        e["id"] = problemId(m.problem.kind);
        e["severity"] = m.error ? "error" : "warning";
        e["text"] = problem(m.problem);
        e["block"] = m.problem.block < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(m.problem.block);
        e["bytes"] = m.problem.firstByte < 0 ? nlohmann::ordered_json(nullptr)
                                             : nlohmann::ordered_json::array({m.problem.firstByte, m.problem.lastByte});
    }
    return j;
}

std::string xmlEscaped(std::string_view s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // XML 1.0 has no room for the other control characters.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += "&#xFFFD;";
            else
                out += c;
        }
    }
    return out;
}

std::string xml(const Validation &v) {
    const auto attr = [](const char *name, const std::string &value) {
        return std::string(" ") + name + "=\"" + xmlEscaped(value) + "\"";
    };
    std::string s = "  <file" + attr("path", v.file) + attr("format", FCFILTER_FORMAT_NAME) + attr("puid", FC_PUID) +
                    attr("mime", FC_MIME_TYPE) + (v.variant.empty() ? "" : attr("variant", v.variant)) +
                    attr("size", std::to_string(v.size)) + attr("level", levelName(v.level)) +
                    attr("wellFormed", v.level >= ValidationLevel::WellFormed ? "true" : "false") +
                    attr("valid", v.level == ValidationLevel::Valid ? "true" : "false") +
                    (v.records < 0 ? "" : attr("records", std::to_string(v.records)));
    if (v.messages.empty()) return s + "/>\n";
    s += ">\n";
    for (const ValidationMessage &m : v.messages) {
        const Problem &p = m.problem;
        s += "    <message" + attr("id", problemId(p.kind)) + attr("severity", m.error ? "error" : "warning");
        if (p.block >= 0) s += attr("block", std::to_string(p.block));
        if (p.firstByte >= 0)
            s += attr("offset", std::to_string(p.firstByte)) +
                 attr("length", std::to_string(p.lastByte - p.firstByte + 1));
        s += ">" + xmlEscaped(problem(p)) + "</message>\n";
    }
    return s + "  </file>\n";
}

} // namespace

void registerValidateCommand(CLI::App &app, AppContext &ctx) {
    auto *cmd = app.add_subcommand("validate", "Say whether databases are well-formed and valid, and why not");
    struct Args {
        std::vector<std::string> files;
        bool json = false, xml = false;
        unsigned jobs = 0;
    };
    auto args = std::make_shared<Args>();
    cmd->add_option("FILE", args->files, "Files to validate")->required()->type_name("");
    auto *jsonFlag = cmd->add_flag("--json", args->json, "One JSON array with an object per file, for programs");
    cmd->add_flag("--xml", args->xml, "An XML report with an element per file, as archives' validators give")
        ->excludes(jsonFlag);
    cmd->add_option("-j,--jobs", args->jobs, "Files validated at once (default: the number of cores)")->type_name("N");
    cmd->callback([&ctx, args] {
        const auto filter = ctx.filter();
        std::vector<Outcome> out(args->files.size());
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i; (i = next++) < out.size();) {
                try {
                    out[i].v = validateFile(filter, args->files[i]);
                } catch (const FileError &e) {
                    out[i].failure = e.what();
                } catch (const std::bad_alloc &) {
                    out[i].failure = args->files[i] + ": out of memory";
                }
            }
        };
        const unsigned threads = std::min<std::size_t>(
            args->jobs ? args->jobs : std::max(1u, std::thread::hardware_concurrency()), out.size());
        std::vector<std::thread> pool;
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        for (auto &t : pool) t.join();

        std::string report;
        auto all = nlohmann::ordered_json::array();
        if (args->xml)
            report =
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<validation tool=\"fcdb\" version=\"" FCDB_VERSION "\">\n";
        for (const Outcome &o : out) {
            if (!o.v) {
                std::cerr << "fcdb: " << o.failure << std::endl;
                ctx.exitCode = 1;
                continue;
            }
            if (o.v->level != ValidationLevel::Valid) ctx.exitCode = 1;
            if (args->json)
                all.push_back(jsonOf(*o.v));
            else if (args->xml)
                report += xml(*o.v);
            else
                report += text(*o.v);
        }
        if (args->xml) report += "</validation>\n";
        if (args->json) report = all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        writeStdout(report);
    });
}

} // namespace fcdb
