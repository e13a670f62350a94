// convert_plan.cpp: fcdb convert's plan for fcfilter.dask: the inputs found (with what was passed
// over in folders, and why), each output's name or --into table, the refusals of outputs that are
// inputs, and what --keep-existing keeps. One implementation with fcdb's, so the two never find,
// name or refuse differently.
#include "convert_plan.h"

#include "errors.h"

#include "export_file.h"
#include "warning_text.h"

#include "convert/discovery.h"
#include "convert/plan.h"
#include "convert/summary.h"
#include "core/error.h"
#include "formats/writer.h"
#include "sql_text/sql_text.h"

#include <pybind11/stl.h>

#include <thread>

namespace py = pybind11;
using namespace pybind11::literals;

namespace fcpy {

namespace {

// Paths are bytes to fcdb: encoded and decoded as Python encodes file names.
std::string fsPath(const py::handle &path) {
    // os.fsencode takes str, bytes and os.PathLike alike and raises TypeError for anything else,
    // None included. An argument that may be None has to be tested before it gets here, as _plan
    // does with to and into.
    py::bytes b = py::module_::import("os").attr("fsencode")(path);
    return std::string(b);
}

// The inverse of fsPath: bytes that are not valid text come back as surrogate escapes, which
// os.fsencode turns into the same bytes again. The decoder returns a new reference, so it is
// stolen rather than borrowed, or each call would leak one string.
py::str fsText(const std::string &s) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeFSDefaultAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

// Iterating runs Python code, so the GIL must be held. Pass a list even for a single path: a str
// is iterable too, and "ab" would come out as the two paths "a" and "b".
std::vector<std::string> fsPaths(const py::iterable &paths) {
    std::vector<std::string> out;
    for (const auto &p : paths) out.push_back(fsPath(p));
    return out;
}

py::list passedOverList(const std::vector<fcdb::PassedOver> &passedOver) {
    py::list out;
    for (const auto &p : passedOver) out.append(py::make_tuple(fsText(p.path), fsText(p.why)));
    return out;
}

// A folder that cannot be listed, or an output folder that cannot be made: an OSError, the
// subclass of its errno when a system call failed, as IoFailure is raised.
[[noreturn]] void raiseOsError(const fcdb::FileError &e) { throw IoFailure(e); }

// A job as the summary's words need it.
fcdb::Job jobOf(const py::handle &source, const py::handle &output, const py::handle &table) {
    // Only the three names are filled in; the job's other members keep their defaults, so this
    // suits wording a job and not running one.
    fcdb::Job job;
    job.input = fsPath(source);
    job.output = fsPath(output);
    // None leaves the table empty, the reverse of _plan, which hands out None for an empty table.
    if (!table.is_none()) job.table = py::str(table);
    return job;
}

// 0 asks for one thread per hardware thread. The standard lets hardware_concurrency() return 0
// when the number is unknown, hence the floor of 1.
unsigned threadsOr(unsigned threads) { return threads ? threads : std::max(1u, std::thread::hardware_concurrency()); }

// The options fcdb convert takes, read from a dict of their Python names into the values a
// writer and an open take, each checked as fcdb checks it.
struct ConvertOptions {
    // The table is not among the options: _export_with sets it afterwards on a copy of its own.
    fcdb::WriterOptions writer;
    bool strict = false;
    bool allRecords = false;
    fcdb::LineBreaks lineBreaks = fcdb::LineBreaks::Join;
    fcdb::ColumnTyping typing;
};

// Works in two passes: the loop only collects values, and the words are parsed after it. The
// result therefore does not depend on the order of the dict's keys. A new option needs a branch in
// the loop, as an unknown key is refused.
ConvertOptions convertOptions(const py::dict &d) {
    ConvertOptions o;
    fcdb::WriterOptions &w = o.writer;
    // Defaults are kept as the words a caller would write, so a missing key goes through the same
    // parsing as a given one.
    std::string format, delimiter = ",", lineEnd = "crlf", layout = "wide", dialect = "sqlite", lineBreaks = "join";
    std::string types = "text";
    int lockTimeout = 60, yearPivot = fcdb::kDefaultYearPivot;
    // A None value is not a missing key: for an option read as text, str() makes it the word
    // "None", which is then parsed like any other.
    for (const auto &[key, value] : d) {
        const std::string k = py::str(key);
        if (k == "format")
            format = py::str(value);
        else if (k == "header")
            w.header = value.cast<bool>();
        else if (k == "delimiter")
            delimiter = py::str(value);
        else if (k == "line_end")
            lineEnd = py::str(value);
        else if (k == "bom")
            w.bom = value.cast<bool>();
        else if (k == "replace")
            w.replace = value.cast<bool>();
        else if (k == "layout")
            layout = py::str(value);
        else if (k == "dialect")
            dialect = py::str(value);
        else if (k == "lock_timeout")
            lockTimeout = value.cast<int>();
        else if (k == "strict")
            o.strict = value.cast<bool>();
        else if (k == "all_records")
            o.allRecords = value.cast<bool>();
        else if (k == "all_columns")
            w.allColumns = value.cast<bool>();
        else if (k == "line_breaks")
            lineBreaks = py::str(value);
        else if (k == "types")
            types = py::str(value);
        else if (k == "year_pivot")
            yearPivot = value.cast<int>();
        else
            throw fcdb::UsageError("unknown conversion option '" + k + "'");
    }
    // Tested before it is dereferenced below, as an unknown name yields no value.
    const auto end = fcdb::lineEndNamed(lineEnd);
    if (!end) throw fcdb::UsageError("line_end must be 'crlf' or 'lf', not '" + lineEnd + "'");
    w.lineEnd = *end;
    o.lineBreaks = fcdb::parseLineBreaks(lineBreaks);
    // Types and pivot are parsed together, which is possible only once the whole dict has been
    // read.
    o.typing = fcdb::parseTyping(types, yearPivot);
    // Must stay ahead of the conversion to milliseconds: the largest value let through, 86400,
    // becomes 86400000, which still fits a 32-bit int.
    if (lockTimeout < 0 || lockTimeout > 86400)
        throw fcdb::UsageError("lock_timeout must be between 0 and 86400 seconds");
    // An empty format means csv, whether the key was missing or its value was an empty text.
    w.format = fcdb::parseFormat(format.empty() ? "csv" : format);
    w.layout = fcdb::parseLayout(layout);
    w.dialect = fcdb::parseDialect(dialect);
    w.lockTimeoutMs = lockTimeout * 1000;
    w.delimiter = fcdb::parseDelimiter(delimiter);
    return o;
}

} // namespace

// Each function turns its Python arguments into C++ values first, and those that do the long work
// release the GIL only around it. A _plan job starts with (source, output, table), the order that
// _named_as, _kept_why and the named_alike entries of _summary take, so a change to that order has
// to be made in all of them.
void registerConvertPlan(py::module_ &m) {
    m.def(
        "_discover",
        [](const py::iterable &sources, bool recursive, unsigned threads) {
            // Copied into plain strings now, because no Python object may be touched once the GIL
            // is released.
            const auto args = fsPaths(sources);
            std::vector<fcdb::Input> files;
            std::vector<fcdb::PassedOver> passedOver;
            try {
                // The guard lives in the try block, so it is destroyed, and the GIL taken back,
                // before a handler runs. Raising the OSError and building the lists below rely on
                // that.
                py::gil_scoped_release release;
                files = fcdb::expandInputs(args, recursive, threadsOr(threads), passedOver);
            } catch (const fcdb::FileError &e) {
                raiseOsError(e);
            }
            py::list paths;
            for (const auto &f : files) paths.append(fsText(f.path));
            return py::make_tuple(paths, passedOverList(passedOver));
        },
        "sources"_a, "recursive"_a = false, "threads"_a = 0,
        "The files fcdb convert takes from sources (files and folders), and [(path, why)] for what the\n"
        "folders held besides databases.");
    m.def(
        "_plan",
        [](const py::iterable &sources, const py::object &to, const py::object &into, const py::dict &options,
           bool recursive, bool keepExisting, unsigned threads) {
            // Only the writer's part is used here, but the whole dict is checked, so a bad types
            // or line_breaks is refused at planning already.
            const fcdb::WriterOptions w = convertOptions(options).writer;
            fcdb::PlanRequest request;
            request.inputs = fsPaths(sources);
            request.recursive = recursive;
            // None leaves the string empty, and emptiness is what the tests below go by, so an
            // empty path counts as not given.
            if (!to.is_none()) request.to = fsPath(to);
            if (!into.is_none()) request.into = fsPath(into);
            // The two sides are equal when both are given or neither is. With to "out" and no into
            // it compares false with true, and the request passes.
            if (request.to.empty() == request.into.empty())
                throw fcdb::UsageError("give to (one output file per database) or into (one SQLite database)");
            if (!request.into.empty() && w.format != fcdb::Format::Sqlite)
                throw fcdb::UsageError("into writes one SQLite database: leave out format or give 'sqlite'");
            if (keepExisting && w.replace && w.format == fcdb::Format::Sqlite)
                throw fcdb::UsageError(
                    "keep_existing keeps the tables that are there, replace replaces them: give one");
            // Of the options, the planner is handed just the format and the lock timeout, the
            // latter in milliseconds.
            request.format = w.format;
            request.threads = threadsOr(threads);
            request.keepExisting = keepExisting;
            request.lockTimeoutMs = w.lockTimeoutMs;
            fcdb::ConvertPlan plan;
            try {
                py::gil_scoped_release release;
                plan = fcdb::planConvert(request);
            } catch (const fcdb::FileError &e) {
                raiseOsError(e);
            }
            // A refusal is returned as an item of its job and not raised, so the caller sees the
            // whole plan and must look at that item before running a job. Empty tables and
            // refusals become None; the casts give both arms of each conditional one type.
            py::list jobs;
            for (const auto &j : plan.jobs)
                jobs.append(py::make_tuple(fsText(j.input), fsText(j.output),
                                           j.table.empty() ? py::object(py::none()) : py::object(fsText(j.table)),
                                           j.refusal.empty() ? py::object(py::none()) : py::object(fsText(j.refusal)),
                                           j.kept, j.namedAlike));
            return py::make_tuple(jobs, passedOverList(plan.passedOver));
        },
        "sources"_a, "to"_a, "into"_a, "options"_a, "recursive"_a = false, "keep_existing"_a = false, "threads"_a = 0,
        "fcdb convert's plan: [(source, output, table, refusal, kept, named_alike)] and [(path, why)] for\n"
        "what the folders held besides databases. options: format and the format options by their\n"
        "Python names; ValueError for one fcdb refuses.");
    // The parsed options are dropped: the exception, or its absence, is the answer.
    m.def(
        "_check_options", [](const py::dict &options) { convertOptions(options); }, "options"_a,
        "ValueError unless fcdb convert takes these options.");
    m.def(
        "_summary",
        [](bool interrupted, int converted, int failed, uint64_t records, std::size_t jobs,
           const std::string &destination, double seconds, bool verbose, std::size_t kept,
           const py::iterable &namedAlike, const py::iterable &passedOver) {
            fcdb::SummaryFacts facts;
            facts.interrupted = interrupted;
            facts.result = fcdb::PoolResult{converted, failed, records};
            facts.jobs = jobs;
            facts.destination = destination;
            facts.seconds = seconds;
            facts.verbose = verbose;
            facts.kept = kept;
            for (const auto &item : namedAlike) {
                const auto t = item.cast<py::tuple>();
                // Reduced to the same words _named_as returns, since the facts hold texts and not
                // jobs.
                facts.namedAlike.push_back(fcdb::namedAs(jobOf(t[0], t[1], t[2])));
            }
            std::vector<fcdb::PassedOver> over;
            for (const auto &item : passedOver) {
                const auto t = item.cast<py::tuple>();
                // fsPath undoes the fsText of passedOverList, so a path gets back the bytes it was
                // found with. The reason is taken as ordinary text.
                over.push_back({fsPath(t[0]), std::string(py::str(t[1]))});
            }
            return fsText(fcdb::summaryLine(facts, over));
        },
        "interrupted"_a, "converted"_a, "failed"_a, "records"_a, "jobs"_a, "destination"_a, "seconds"_a, "verbose"_a,
        "kept"_a, "named_alike"_a, "passed_over"_a,
        "fcdb convert's summary line (\"fcdb: converted ...\"); named_alike: (source, output, table) of each\n"
        "source named alike, passed_over: (path, why) of each file passed over.");
    m.def(
        "_named_as",
        [](const py::object &source, const py::object &output, const py::object &table) {
            return fsText(fcdb::namedAs(jobOf(source, output, table)));
        },
        "source"_a, "output"_a, "table"_a,
        "How fcdb convert lists a source named alike with another: \"SOURCE -> NAME\".");
    m.def(
        "_kept_why",
        [](const py::object &source, const py::object &output, const py::object &table) {
            // The job built here does not say whether it was kept, so ask only about jobs whose
            // kept item in the plan was true.
            return fsText(fcdb::keptWhy(jobOf(source, output, table)));
        },
        "source"_a, "output"_a, "table"_a,
        "Why fcdb convert -v names a job keep_existing kept: \"its output ... is there already\".");
    m.def(
        "_export_with",
        [](const py::object &source, const py::object &output, const std::string &encoding, const py::dict &options,
           const py::object &table, bool recover) {
            const ConvertOptions o = convertOptions(options);
            // A copy, so that the table can be added to options that are otherwise const.
            fcdb::WriterOptions w = o.writer;
            if (!table.is_none()) w.table = std::string(py::str(table));
            const std::string s = fsPath(source), out = fsPath(output);
            ExportOutcome r;
            {
                // The export works on C++ values alone. The inner block ends before the warnings
                // are made into Python objects, which needs the GIL again.
                py::gil_scoped_release release;
                r = exportFile(s, out, w, encoding, o.strict, o.allRecords, recover, o.lineBreaks, o.typing);
            }
            py::list warnings = warningTexts(r.warnings);
            py::object recovered = py::none();
            if (recover) {
                py::dict counts;
                // The counts share their dict with the "summary" text added below, so code that
                // adds up the records must leave that key out.
                for (const auto &[status, n] : r.recovered) counts[py::str(status)] = n;
                counts["summary"] = fsText(r.summary);
                recovered = counts;
            }
            return py::make_tuple(r.records, warnings, recovered);
        },
        "source"_a, "output"_a, "encoding"_a, "options"_a, "table"_a = py::none(), "recover"_a = false,
        "Exports source to output as fcdb convert exports one file with these options (and, into one\n"
        "database, as this table; with recover, what fcdb recover gets out of it); returns (records,\n"
        "warnings, recovered): recovered None, or the records by status and fcdb recover's summary.");
}

} // namespace fcpy
