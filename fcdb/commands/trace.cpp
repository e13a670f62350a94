// trace.cpp: "fcdb trace FILE": every call between host and filter, in order, one per line.
// Lines starting with ">" and "<" are the host calling into the filter and the call returning;
// indented lines are what the filter asks of the host meanwhile: SO routines and input
// reads and seeks. A database of no records, which the filter refuses, is traced again over the
// repaired image every other command reads it through.
#include "commands/commands.h"

#include "encoding/decoder.h"
#include "core/error.h"
#include "output/output.h"
#include "checks/session_checks.h"
#include "open/open.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>

namespace fcdb {

namespace {

class TraceWriter : public SessionObserver {
public:
    TraceWriter(OutputFile &out, TextDecoder &decoder) : out_(out), decoder_(decoder) {}

    void onSeek(int32_t origin, int32_t offset, int32_t result) override {
        put([&] {
            return "  seek origin " + std::to_string(origin) + " offset " + std::to_string(offset) + " -> " +
                   std::to_string(result) + (result ? " (outside the file)" : "");
        });
    }
    void onRead(int64_t position, uint32_t size, uint32_t count, int32_t result) override {
        put([&] {
            return "  read " + std::to_string(size) + " bytes at " + std::to_string(position) + " -> " +
                   std::to_string(result) + ", " + std::to_string(count) + " delivered";
        });
    }
    void onHostCall(const char *routine, const std::string &args) override {
        put([&] { return std::string("> ") + routine + "(" + args + ")"; });
    }
    void onHostReturn(const char *routine, const std::string &result) override {
        put([&] { return std::string("< ") + routine + (result.empty() ? "" : " = " + result); });
    }
    void onBreak(int32_t kind, int32_t position, int16_t answer) override {
        const char *what = kind == SO_BREAK_RECORD ? "record" : kind == SO_BREAK_END ? "end" : "?";
        put([&] {
            return "  SO 5 break kind " + std::to_string(kind) + " (" + what + ") position " +
                   std::to_string(position) + " -> answer " + std::to_string(answer);
        });
    }
    void onText(int soId, const char *text, int32_t length, int32_t more) override {
        put([&] {
            return "  SO " + std::to_string(soId) + " text length " + std::to_string(length) + " more " +
                   std::to_string(more) + " \"" + shown(std::string(text, length > 0 ? length : 0)) + "\"";
        });
    }
    void onFieldDef(const FieldDefRecord &r) override {
        put([&] {
            const std::string name(r.name, strnlen(r.name, sizeof r.name));
            return "  SO 15 field definition size " + std::to_string(r.size) + " width " + std::to_string(r.width) +
                   " type " + std::to_string(r.type) + " flags " + std::to_string(r.flags) + " name \"" + shown(name) +
                   "\"";
        });
    }
    void onMark(int soId) override {
        put([&] {
            return "  SO " + std::to_string(soId) +
                   (soId == SO_FIELDS_BEGIN ? " field definitions begin" : " field definitions end");
        });
    }
    void onSectionKind(int32_t a, int32_t b, int32_t c) override {
        put([&] {
            return "  SO 18 section (" + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + ")";
        });
    }
    void onSectionDates(int32_t a, int32_t b, int32_t c, int32_t d) override {
        put([&] {
            return "  SO 99 dates (" + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + ", " +
                   std::to_string(d) + ")";
        });
    }

    // The command's own lines; note() for one written between the filter's calls, whose failure
    // waits as theirs does.
    void line(const std::string &s) { out_.write(s + "\n"); }
    void note(const std::string &s) {
        put([&] { return s; });
    }

    // A line that could not be made or written, kept until the session is done.
    bool failed() const { return static_cast<bool>(failure_); }
    void rethrowFailure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    // The observer's lines are made while the filter works, and the last ones in the session's
    // destructor, where an exception ends the process: so none leaves here. The first failure
    // (memory, or a write that failed) is kept, later lines are dropped, and the command throws
    // it once the session is done.
    template <class Make>
    void put(Make make) noexcept {
        if (failure_) return;
        try {
            out_.write(make() + "\n");
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    // Decoded text with quotes, backslashes and control characters escaped.
    std::string shown(const std::string &bytes) {
        std::string u = decoder_.toUtf8(bytes), s;
        for (unsigned char c : u) {
            if (c == '"' || c == '\\') {
                s += '\\';
                s += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                s += hex;
            } else
                s += static_cast<char>(c);
        }
        return s;
    }

    OutputFile &out_;
    TextDecoder &decoder_;
    std::exception_ptr failure_;
};

} // namespace

void registerTraceCommand(CLI::App &app, AppContext &ctx) {
    auto *cmd = app.add_subcommand("trace", "List every call between fcdb and the filter while reading a file");
    struct Args {
        std::string file;
        std::string output = "-";
        int limit = -1;
    };
    auto args = std::make_shared<Args>();
    cmd->add_option("FILE", args->file, "Database file ('-' for standard input)")->required()->type_name("");
    cmd->add_option("-o,--output", args->output, "Output file ('-' for standard output, the default)")
        ->type_name("OUT");
    cmd->add_option("--records", args->limit, "Stop after this many records (default: all)")
        ->check(CLI::Validator(
            [](std::string &v) {
                return !v.empty() && v.find_first_not_of("0123456789") == std::string::npos
                           ? std::string()
                           : "a number of records, 0 or more, is needed, not " + v;
            },
            ""))
        ->type_name("N");
    cmd->callback([&ctx, args] {
        const EncodingOption &encoding = ctx.encodingOption(); // a usage error before any file is read
        auto lib = ctx.filter();
        auto bytes = FileBytes::open(args->file);
        refuseInputAsOutput(*bytes, args->output);
        // Chosen before the filter's first call, whose texts the trace shows decoded; the open
        // below then takes the code page as chosen.
        const EncodingChoice choice = chooseEncodingFor(*bytes, encoding);
        if (choice.guess && choice.guess->warning) ctx.warn(bytes->name() + ": " + *choice.guess->warning);
        TextDecoder decoder(choice.encoding);
        OutputFile out(args->output);
        TraceWriter trace(out, decoder);
        trace.line("# filter " + lib->path().string() + ", built " + lib->buildStamp());
        trace.line("# VwGetRtns(table, " + std::to_string(kHostVersion) +
                   "); VwGetInfo 12 = marker, 7 = " + std::to_string(FCFILTER_FORMAT_ID));
        trace.line("# file " + bytes->name() + ", " + std::to_string(bytes->size()) + " bytes");
        std::optional<std::string> mismatch;
        std::optional<FileError> failure;
        std::vector<std::string> warnings;
        int records = 0;
        OpenRequest request;
        request.bytes = bytes;
        request.encoding = EncodingOption::resolved(choice.encoding);
        request.observer = &trace;
        request.displayText = true; // the filter's calls only
        // The filter refuses a database of no records, which every command reads through a
        // repaired image that gives its fields and no rows: the trace shows the filter's answer,
        // then the filter over that image, so that it shows what export and schema read.
        request.beforeStandIn = [&](const FileBytes &image) {
            trace.note("# refused by the filter: the database holds no records (its header counts 0)");
            trace.note("# fcdb reads it, as export and schema do, through a repaired image of its fields and "
                       "a stand-in record that is never delivered; the filter over that image, " +
                       std::to_string(image.size()) + " bytes:");
        };
        try {
            OpenedDatabase db = openDatabase(lib, request);
            RawRecord r;
            while (!trace.failed() && (args->limit < 0 || records < args->limit) && db.session->next(r)) ++records;
            if (const auto m = db.session->countMismatch()) mismatch = problem(*m);
            if (db.session->atEnd()) warnings = problems(sessionWarnings(*db.session));
        } catch (const FileError &e) {
            failure = e;
        }
        trace.rethrowFailure(); // the session's last lines, from its destructor, included
        // Memory that ran out (the filter's own blocks included) says nothing of the file: no
        // trace of it replaces what was there, as no export does.
        if (failure && failure->fault() == FileFault::Allocation) throw *failure;
        trace.line("# " + std::to_string(records) + " records" + (mismatch ? "; " + *mismatch : std::string()));
        if (failure) trace.line("# refused: " + std::string(failure->what()));
        out.commit();
        if (failure) throw *failure;
        for (const auto &w : warnings) ctx.warn(bytes->name() + ": " + w);
    });
}

} // namespace fcdb
