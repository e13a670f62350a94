// module.cpp: fcfilter._fcfilter, the native half of the fcfilter package: Database, FormatError,
// FormatWarning and the record iterator, and the single-file export the dask tasks call. The
// filter's work runs with the GIL released; Python objects are made only once it is done
// (to_pandas, in frame.cpp, makes them while the filter reads on). A closed Database refuses
// every use but repr, closed and close with ValueError, as a closed file does.
#include "convert_plan.h"
#include "database.h"
#include "errors.h"
#include "export_file.h"
#include "warning_text.h"
#include "frame.h"
#include "py_text.h"

#include "core/error.h"
#include "inspect/header.h"
#include "output/output.h"
#include "export/pipeline.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// Both are null until the module's initialisation creates them, and then each holds the reference
// that PyErr_NewExceptionWithDoc returned. Nothing here drops it, so translate and reportWarnings
// can use the raw pointers at any later time.
PyObject *formatError = nullptr;
PyObject *formatWarning = nullptr;

// Messages name files by their paths, which are bytes: decoded as Python decodes file names.
py::str fsText(const std::string &s) {
    // The decoder returns a new reference, so it is stolen, not borrowed. On POSIX systems a byte
    // that does not decode becomes a lone surrogate, which os.fsencode turns back into the same
    // byte.
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeFSDefaultAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

// Makes one str per field in the record's order. Needs the GIL, so the callers finish their
// reading first and convert afterwards.
py::tuple toTuple(const fcpy::Record &record) {
    py::tuple t(record.size());
    for (std::size_t i = 0; i < record.size(); ++i) {
        PyObject *s = fcpy::newText(record[i]);
        if (!s) throw py::error_already_set();
        // SET_ITEM takes over the reference to s and does not look at the old slot, which is still
        // null in a new tuple. If a later field fails, destroying t releases the strings already
        // placed.
        PyTuple_SET_ITEM(t.ptr(), static_cast<Py_ssize_t>(i), s);
    }
    return t;
}

// Sets type's exception with e's message, and as its filename the file the message names (None
// when it names none), so that callers need not read the name back out of the text.
void raiseNaming(PyObject *type, const fcdb::FileError &e) {
    // The type is called to get an instance, since filename has to be set on the exception object
    // itself before it is raised.
    py::object err = py::handle(type)(fsText(e.what()));
    err.attr("filename") = e.path().empty() ? py::object(py::none()) : py::object(fsText(e.path()));
    PyErr_SetObject(type, err.ptr());
}

// Registered with pybind11, which calls it with a C++ exception that left a binding. The clauses
// run from derived to base: IoFailure, FormatFailure and AllocFailure are FileErrors and
// UnknownEncoding is a UsageError, so moving a base clause up would swallow them. An exception
// that matches no clause leaves this function and goes on to the next translator.
void translate(std::exception_ptr p) {
    try {
        if (p) std::rethrow_exception(p);
    } catch (const fcpy::IoFailure &e) {
        // A failed system call as Python raises one (its OSError subclass, errno, filename);
        // fcdb's other words for a file it cannot read or write as the message alone.
        py::object err;
        // OSError's constructor picks the subclass from errno when it is given the errno and the
        // text: errno 2 (ENOENT) gives a FileNotFoundError. Without an errno there is nothing to
        // pick by, and a plain OSError carries the message.
        if (e.fault() == fcdb::FileFault::Io && e.errnum() != 0)
            err = py::reinterpret_borrow<py::object>(PyExc_OSError)(e.errnum(), std::strerror(e.errnum()),
                                                                    fsText(e.path()));
        else
            err = py::reinterpret_borrow<py::object>(PyExc_OSError)(fsText(e.what()));
        // The type is read back from the instance because the constructor may have returned a
        // subclass of OSError; raising it under its own type keeps the object built above.
        PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(err.ptr())), err.ptr());
    } catch (const fcpy::FormatFailure &e) {
        raiseNaming(formatError, e);
    } catch (const fcpy::AllocFailure &e) {
        raiseNaming(PyExc_MemoryError, e);
    } catch (const fcpy::UnknownEncoding &e) {
        PyErr_SetObject(PyExc_LookupError, fsText(e.what()).ptr());
    } catch (const fcdb::UsageError &e) {
        PyErr_SetObject(PyExc_ValueError, fsText(e.what()).ptr());
    } catch (const fcdb::FileError &e) {
        // An error the package did not sort out itself still goes by its fault: memory that
        // could not be had is a MemoryError wherever it was met, not a fault of the file.
        raiseNaming(e.fault() == fcdb::FileFault::Allocation ? PyExc_MemoryError : formatError, e);
    } catch (const std::logic_error &e) {
        // This is how a use of a closed database arrives, and also recordSlice's "the database
        // changed". It takes in the standard classes derived from logic_error too, so a
        // std::out_of_range becomes a ValueError here, not pybind11's usual IndexError.
        PyErr_SetString(PyExc_ValueError, e.what());
    }
}

// Takes what os.fsencode takes: a str, bytes or a path object; anything else raises its TypeError.
// The result is a copy of the bytes, so callers may go on using it after they release the GIL.
std::string fsPath(const py::object &path) {
    py::object os = py::module_::import("os");
    py::bytes b = os.attr("fsencode")(path);
    return std::string(b);
}

// Hands the file's warnings to Python's warnings module the first time a read learns them
// (a warning filter set to "error" makes this raise). Called with the GIL.
// "FILE: TEXT", as fcdb prints a warning without "fcdb: warning: ".
std::string warningLine(const fcdb::Problem &p) {
    // A problem without a path gives its text alone, with no ": " in front.
    return p.path.empty() ? fcdb::problem(p) : p.path + ": " + fcdb::problem(p);
}

// What Python is told of a warning beside its text: its kind, file and block.
void describeWarning(py::object &into, const fcdb::Problem &p) {
    // An empty path and a negative block mean that the problem names none, and Python sees None
    // for them. Block 0 is a real block and stays 0.
    into.attr("kind") = fcdb::problemId(p.kind);
    into.attr("filename") = p.path.empty() ? py::object(py::none()) : py::object(fsText(p.path));
    into.attr("block") = p.block < 0 ? py::object(py::none()) : py::object(py::int_(p.block));
}

// The iterator calls this at its end, to_pandas after the frame is made, and the warnings property
// after its read. It takes the problems out of the database's facts as it reports them, so a later
// call with nothing new returns before importing anything.
void reportWarnings(fcpy::Database &db) {
    const std::vector<fcdb::Problem> found = db.facts().takeUnreported();
    if (found.empty()) return;
    py::object warn = py::module_::import("warnings").attr("warn");
    for (const auto &w : found) {
        // An instance is built instead of passing the text, so that kind, filename and block
        // travel with the warning to whoever catches or records it.
        py::object warning = py::handle(formatWarning)(fsText(warningLine(w)));
        describeWarning(warning, w);
        warn(warning, py::handle(formatWarning), 1);
    }
}

} // namespace

namespace fcpy {

// Builds the str subclass that Database.warnings and _export return, with the same line and the
// same three facts that reportWarnings gives. It only reads found, so it does not affect which
// warnings are still to be issued. Needs the GIL.
py::list warningTexts(const std::vector<fcdb::Problem> &found) {
    py::object cls = py::module_::import("fcfilter._warning").attr("WarningText");
    py::list out;
    for (const auto &w : found)
        out.append(cls(fsText(warningLine(w)), fcdb::problemId(w.kind),
                       w.path.empty() ? py::object(py::none()) : py::object(fsText(w.path)),
                       w.block < 0 ? py::object(py::none()) : py::object(py::int_(w.block))));
    return out;
}

} // namespace fcpy

namespace {

// db, once checked to be open (ValueError otherwise): for the bindings that read a closed
// database's facts.
fcpy::Database &live(fcpy::Database &db) {
    // Returns its argument so that a getter can check and read in one expression. A getter with a
    // constant answer calls it for the check alone.
    db.requireOpen();
    return db;
}

// One iteration over a database: a session of its own, read a chunk at a time.
class RecordIterator {
public:
    // The shared pointer keeps the Database object alive while the iterator exists, even if Python
    // has dropped its own last reference to it. The stream is made in the body, not in the
    // initialiser list, so that the GIL is already released while the file is opened for reading.
    RecordIterator(std::shared_ptr<fcpy::Database> db) : db_(std::move(db)) {
        py::gil_scoped_release release;
        stream_ = db_->stream();
    }

    // Hands out one record from buffer_ and refills the buffer when pos_ has reached its end. If a
    // read fills its 512 records, calls 1 to 512 are served by the first read and call 513 starts
    // the second. mutex_ is held for the whole call, so two threads sharing an iterator get
    // different records.
    py::tuple next() {
        // The free lock is tried first, which spares the usual single-threaded call a release of
        // the GIL. When another thread holds the lock, the GIL must be released before waiting:
        // the holder may be inside a read without the GIL and needs it back to finish, so waiting
        // with it held would deadlock.
        std::unique_lock lock(mutex_, std::defer_lock);
        if (!lock.try_lock()) {
            py::gil_scoped_release release;
            lock.lock();
        }
        // Checked on each call, not just before a read, so records still waiting in the buffer are
        // refused as well once the database is closed.
        db_->requireOpen();
        // Also true before the first call, when both are 0, so the first read needs no case of its
        // own.
        if (pos_ == buffer_.size()) {
            buffer_.clear();
            pos_ = 0;
            if (more_) {
                // Only C++ state is touched until this scope ends, including in the handler below.
                // When an exception leaves the scope, the GIL is taken back on the way out, before
                // the exception is turned into a Python one.
                py::gil_scoped_release release;
                try {
                    // read may return false and still have put records in the buffer. They are
                    // handed out first, and the end comes on the call that finds the buffer used
                    // up and more_ false.
                    more_ = stream_->read(buffer_, kChunk);
                } catch (...) {
                    // A damaged record, or strict's end: the iteration ends with the error.
                    buffer_.clear();
                    // With the buffer empty and more_ false, a further call ends the iteration
                    // with StopIteration instead of reading again from the stream that failed.
                    more_ = false;
                    throw;
                }
            }
            if (buffer_.empty()) {
                // Comes before the stop so that the warnings are issued while the caller's loop is
                // still in its last step. A warning filter set to "error" makes this raise in
                // place of StopIteration.
                reportWarnings(*db_);
                throw py::stop_iteration();
            }
        }
        return toTuple(buffer_[pos_++]);
    }

private:
    // Records read for one release of the GIL. It also bounds what the iterator holds in memory
    // ahead of its caller.
    static constexpr std::size_t kChunk = 512;
    std::shared_ptr<fcpy::Database> db_;
    std::unique_ptr<fcpy::RecordStream> stream_;
    std::vector<fcpy::Record> buffer_;
    std::size_t pos_ = 0;
    bool more_ = true;
    // Guards stream_, buffer_, pos_ and more_. The GIL cannot do that, since it is given up in the
    // middle of a refill.
    std::mutex mutex_;
};

// The list is made at its final length and filled by index. Needs the GIL, so rows must already be
// read in full.
py::list toList(const std::vector<fcpy::Record> &rows) {
    py::list out(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) out[i] = toTuple(rows[i]);
    return out;
}

// The rows come back as plain C++ strings and the GIL is held again once this returns, so the
// caller can turn them into tuples straight away. A null stop reads to the end.
std::vector<fcpy::Record> readRange(fcpy::Database &db, long start, std::optional<long> stop) {
    py::gil_scoped_release release;
    return db.records(start, stop);
}

// May read the file through to its end to learn the count, which is why the callers here avoid it
// when a request can be answered without it.
long countRecords(fcpy::Database &db) {
    py::gil_scoped_release release;
    return static_cast<long>(db.size());
}

// db[i]: one record, counted from the end when negative.
py::tuple recordAt(fcpy::Database &db, long i) {
    // The count is needed for a negative index alone. With 50 records, -1 becomes 49, while -51
    // becomes -1, stays negative and goes to the error below without a read.
    if (i < 0) i += countRecords(db);
    if (i >= 0) {
        // An index past the end shows itself as an empty range, so a positive index is checked
        // without counting the records.
        std::vector<fcpy::Record> rows = readRange(db, i, i + 1);
        if (!rows.empty()) return toTuple(rows[0]);
    }
    db.requireOpen(); // a closed database says so, not that the index is out of range
    throw py::index_error("database index out of range");
}

// db[start:stop:step]: a list of records, as a slice of a list of them would be.
py::list recordSlice(fcpy::Database &db, const py::slice &slice) {
    Py_ssize_t start = 0, stop = 0, step = 1;
    // Fills in missing bounds: for a positive step, start 0 and stop PY_SSIZE_T_MAX. A step of 0
    // fails here with Python's ValueError, so the code below can rely on a nonzero step.
    if (PySlice_Unpack(slice.ptr(), &start, &stop, &step) < 0) throw py::error_already_set();
    if (step == 1) {
        // records() takes the slice's own rules for negative and missing bounds, without a count
        // of the records unless one is negative.
        std::optional<long> end;
        // PY_SSIZE_T_MAX is how a missing stop was unpacked, and leaving end empty asks for
        // everything up to the end.
        if (stop != PY_SSIZE_T_MAX) end = static_cast<long>(stop);
        return toList(readRange(db, static_cast<long>(start), end));
    }
    // Any other step needs the count, as the bounds have to be clipped before the first and last
    // record can be worked out.
    const Py_ssize_t total = countRecords(db);
    // Clips start and stop in place by Python's slice rules and returns how many records the slice
    // selects.
    const Py_ssize_t n = PySlice_AdjustIndices(total, &start, &stop, step);
    if (n <= 0) return py::list();
    // low and high are the smallest and largest index selected, whichever way the step runs. For
    // db[8:1:-3] over 10 records, n is 3 (records 8, 5 and 2), so low is 8 + 2 * -3 = 2 and high
    // is 8.
    const Py_ssize_t low = step > 0 ? start : start + (n - 1) * step;
    const Py_ssize_t high = step > 0 ? start + (n - 1) * step : start;
    // One read covers the whole span, including the records the step skips, instead of one read
    // per selected record. The stop is exclusive, hence high + 1: in the example records 2 to 8,
    // seven rows.
    const std::vector<fcpy::Record> rows = readRange(db, static_cast<long>(low), static_cast<long>(high + 1));
    py::list out(static_cast<std::size_t>(n));
    for (Py_ssize_t k = 0; k < n; ++k) {
        // Turns a record's index into its position in rows: in the example 8, 5 and 2 become 6, 3
        // and 0.
        const Py_ssize_t at = start + k * step - low;
        // The span was worked out from the earlier count, so a read that delivers fewer rows would
        // be indexed past its end without this check. translate makes the error a ValueError.
        if (at < 0 || static_cast<std::size_t>(at) >= rows.size()) throw std::logic_error("the database changed");
        out[static_cast<std::size_t>(k)] = toTuple(rows[static_cast<std::size_t>(at)]);
    }
    return out;
}

// to_pandas's usecols, as pandas takes it: names or positions of columns, or a callable that
// is given each column's name; the frame keeps the file's order. None: every column.
std::optional<std::vector<std::size_t>> chosenColumns(const fcpy::Database &db, const py::object &usecols) {
    // No value, as opposed to an empty list, means every column: toPandas takes an empty list as a
    // frame without columns.
    if (usecols.is_none()) return std::nullopt;
    const std::vector<std::string> &columns = db.columns();
    // One mark per column instead of a list of positions, so repeats fall together and the order
    // asked for is lost on purpose. With columns A, B and C, usecols ['B', 'A', 'A'] marks A and B
    // and gives positions 0 and 1.
    std::vector<bool> chosen(columns.size(), false);
    // Both can be iterated, so without this check 'AB' would be read as the columns 'A' and 'B',
    // and bytes as a row of positions.
    if (py::isinstance<py::str>(usecols) || py::isinstance<py::bytes>(usecols))
        throw py::type_error("usecols must be a list of column names or positions, or a callable, not a str");
    // The callable's answer counts by its truth value, so it need not return a bool. An exception
    // it raises goes to the caller of to_pandas.
    if (PyCallable_Check(usecols.ptr())) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (py::bool_(usecols(py::str(columns[i])))) chosen[i] = true;
    } else {
        // Items that match nothing are gathered instead of raising at the first, so that one error
        // names them all.
        py::list missing;
        for (py::handle item : py::iter(usecols)) {
            if (py::isinstance<py::str>(item)) {
                const std::string name = item.cast<std::string>();
                // The comparison is exact, with regard to case.
                const auto at = std::find(columns.begin(), columns.end(), name);
                if (at == columns.end())
                    missing.append(item);
                else
                    chosen[static_cast<std::size_t>(at - columns.begin())] = true;
            } else if (PyIndex_Check(item.ptr()) && !PyBool_Check(item.ptr())) {
                // Any object with __index__ is taken, such as a numpy integer; a bool is kept out
                // by the test above, though Python counts it as an int. The null argument makes a
                // value too large for the type clip instead of raising, so it ends up among the
                // missing.
                const Py_ssize_t i = PyNumber_AsSsize_t(item.ptr(), nullptr);
                // -1 is both the error return and a possible value, so the error indicator has to
                // decide.
                if (i == -1 && PyErr_Occurred()) throw py::error_already_set();
                // Positions do not count from the end here: -1 is reported as missing, unlike a
                // negative index into the records.
                if (i < 0 || static_cast<std::size_t>(i) >= columns.size())
                    missing.append(item);
                else
                    chosen[static_cast<std::size_t>(i)] = true;
            } else {
                throw py::type_error("usecols: a column is named by a str or a position (int), not " +
                                     std::string(py::str(py::type::of(item).attr("__name__"))));
            }
        }
        if (!missing.empty())
            throw py::value_error(db.name() + ": usecols do not match columns, columns expected but not found: " +
                                  std::string(py::repr(missing)));
    }
    // Walking the marks in order gives the ascending positions that toPandas expects.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < chosen.size(); ++i)
        if (chosen[i]) out.push_back(i);
    return out;
}

std::optional<std::size_t> rowLimit(const py::object &nrows) {
    if (nrows.is_none()) return std::nullopt;
    // A bool is refused because it would otherwise pass as an int, and nrows=True would read one
    // record.
    if (!PyIndex_Check(nrows.ptr()) || PyBool_Check(nrows.ptr())) throw py::type_error("nrows must be an int or None");
    // An int too large for the type raises OverflowError here, where usecols clips it: a limit
    // must not be changed silently.
    const Py_ssize_t n = PyNumber_AsSsize_t(nrows.ptr(), PyExc_OverflowError);
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    // 0 is allowed and gives a frame with its columns but no rows.
    if (n < 0) throw py::value_error("nrows must be an integer >= 0");
    return static_cast<std::size_t>(n);
}

// Turns the Python-side options into the reader's. It needs the GIL for its error messages, so
// both open functions call it before they release it.
fcpy::ReadOptions readOptions(bool strict, bool allRecords, bool recover, bool allColumns,
                              const std::string &lineBreaks, const std::string &types, int yearPivot) {
    fcpy::ReadOptions options;
    try {
        options.lineBreaks = fcdb::parseLineBreaks(lineBreaks);
    } catch (const fcdb::UsageError &) {
        // The core's own message is replaced by one that uses the Python parameter's name and
        // shows the value as Python writes it.
        throw py::value_error("line_breaks must be 'join' or 'keep', not " +
                              std::string(py::repr(py::str(lineBreaks))));
    }
    try {
        options.typing = fcdb::parseTyping(types, yearPivot);
    } catch (const fcdb::UsageError &e) {
        // Here the core's wording is kept, as parseTyping checks two arguments and its message
        // says what was wrong.
        throw py::value_error(e.what());
    }
    options.strict = strict;
    options.allRecords = allRecords;
    options.recover = recover;
    options.allColumns = allColumns;
    return options;
}

} // namespace

PYBIND11_MODULE(_fcfilter, m) {
    m.doc() = "Native core of the fcfilter package (use the fcfilter module, not this one).";
    // The code page the package reads a file in unless told: fcdb's own default.
    m.attr("DEFAULT_ENCODING") = fcdb::kDefaultEncoding;

    // The two exception types are made first because translate and reportWarnings use them; no
    // binding can be called before they exist.
    formatError = PyErr_NewExceptionWithDoc(
        "fcfilter.FormatError",
        "A file that is not a database or is damaged. A ValueError; its message names the file and what\n"
        "is wrong with it, exactly as fcdb words it (without fcdb's \"fcdb: \" prefix); filename is\n"
        "that file's name (None when the message names none).",
        PyExc_ValueError, nullptr);
    if (!formatError) throw py::error_already_set();
    // The module gets a reference of its own, so deleting the attribute from the module leaves the
    // global pointer valid.
    m.add_object("FormatError", py::handle(formatError));
    formatWarning = PyErr_NewExceptionWithDoc(
        "fcfilter.FormatWarning",
        "What a file holds that its records do not carry (a record count that differs from the header's,\n"
        "fields the form names beyond those delivered...), worded as fcdb warns of it. Issued once per Database, when "
        "a\n"
        "read first reaches the end of the data; the same texts are in Database.warnings. Its kind says\n"
        "which warning it is ('record-count-mismatch'), filename and block where (None: the whole file).",
        PyExc_UserWarning, nullptr);
    if (!formatWarning) throw py::error_already_set();
    m.add_object("FormatWarning", py::handle(formatWarning));
    // pybind11 asks the translator registered last first. Its own exceptions, such as
    // py::index_error and py::stop_iteration, are runtime errors that match no clause of
    // translate, so they fall through to pybind11's translator.
    py::register_exception_translator(&translate);

    m.def(
        "_load_filter", [](const std::string &path) { fcpy::loadFilter(path); },
        "Loads libfcfilter.so from path, once per process.");

    py::class_<RecordIterator>(m, "RecordIterator", "Iterator over a database's records, in file order.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &RecordIterator::next);

    py::class_<fcpy::Database, std::shared_ptr<fcpy::Database>>(
        m, "Database",
        "An open database file (made by fcfilter.open). Iterating yields one tuple of str per record,\n"
        "the texts fcdb exports, in file order; len() is the number of records and db[i], db[a:b]\n"
        "read through saved positions as records() does. Also a context manager: leaving the block\n"
        "closes it. Once closed, every use but repr(), closed and close() raises ValueError.")
        .def_property_readonly(
            "fields",
            [](fcpy::Database &db) {
                py::object field = py::module_::import("fcfilter._field").attr("Field");
                py::list out;
                for (const auto &f : live(db).fields()) out.append(field(py::str(f.name), f.width));
                return out;
            },
            "The fields of the columns, a list of fcfilter.Field (name, width), in file order.")
        .def_property_readonly(
            "columns", [](fcpy::Database &db) { return live(db).columns(); },
            "The unique column names fcdb gives the fields: an empty name becomes 'Field N', a repeated\n"
            "one gets ' 2', ' 3'... (compared without regard to case). As fcdb export, a field that has\n"
            "no name and is empty in every record is left out (with a warning) unless all_columns.")
        .def_property_readonly(
            "variant", [](fcpy::Database &db) { return live(db).newVariant() ? "new" : "old"; },
            "The file's variant: 'new' or 'old'.")
        .def_property_readonly(
            "mime_type",
            [](fcpy::Database &db) {
                live(db);
                return FC_MIME_TYPE;
            },
            "The media type of the file's format, as file(1) and the desktop name it.")
        .def_property_readonly(
            "puid",
            [](fcpy::Database &db) {
                live(db);
                return FC_PUID;
            },
            "The format's identifier in the archives' registry of file formats: 'fmt/1284'.")
        .def_property_readonly(
            "record_count", [](fcpy::Database &db) { return live(db).recordCount(); },
            "The record count the header claims (the records delivered may differ: see warnings, len()).")
        .def_property_readonly(
            "name", [](fcpy::Database &db) { return fsText(live(db).name()); },
            "The name messages give the file: its path as given, an open file's name, or '<bytes>'.")
        .def_property_readonly(
            "encoding", [](fcpy::Database &db) { return live(db).encoding(); },
            "The code page the file's texts are read in, by the name iconv knows it: the one given, or\n"
            "the one encoding='auto' chose.")
        .def_property_readonly(
            "encoding_guess",
            [](fcpy::Database &db) -> py::object {
                // The guess is kept as JSON text and parsed on each access, so a caller gets a
                // fresh dict that can be changed without affecting the database.
                const std::string &guess = live(db).encodingGuess();
                if (guess.empty()) return py::none();
                return py::module_::import("json").attr("loads")(py::str(guess));
            },
            "How encoding='auto' chose the code page, the facts fcdb info --json gives as \"encoding\": a\n"
            "dict of name, detected, ascii_only, non_ascii (characters outside ASCII), confidence (that\n"
            "name reads better than runner_up: 0.5 a toss-up, 1 sure; below 0.5, down to about 0.06, only\n"
            "with fell_back, when the runner-up read better but by too little to leave CP437), runner_up,\n"
            "language, fell_back (CP437 kept for want of a clearer reading), same_text\n"
            "(code pages that read the file alike) and warning (a doubt, also first in warnings). None\n"
            "when the encoding was given.")
        .def_property_readonly(
            "strict", [](fcpy::Database &db) { return live(db).options().strict; },
            "True when any warning of what the file holds is an error (FormatError), as fcdb's --strict;\n"
            "a doubt about the code page is not.")
        .def_property_readonly(
            "all_records", [](fcpy::Database &db) { return live(db).options().allRecords; },
            "True when an old-variant file is read on past the header's record count, as fcdb's --all-records.")
        .def_property_readonly(
            "all_columns", [](fcpy::Database &db) { return live(db).options().allColumns; },
            "True when every field is a column, also those without a name that are empty in every record,\n"
            "as fcdb's --all-columns.")
        .def_property_readonly(
            "line_breaks",
            [](fcpy::Database &db) { return std::string(fcdb::lineBreaksName(live(db).options().lineBreaks)); },
            "'join' or 'keep': what becomes of a value's line breaks, as fcdb's --line-breaks.")
        .def_property_readonly(
            "types",
            [](fcpy::Database &db) {
                return live(db).options().typing.types == fcdb::ColumnTypes::Infer ? "infer" : "text";
            },
            "'infer' when to_pandas gives each column the type its values fit (opened with types='infer'),\n"
            "else 'text'.")
        .def_property_readonly(
            "year_pivot", [](fcpy::Database &db) { return live(db).options().typing.options.yearPivot; },
            "The first year of the hundred a two-digit year is read in, with types='infer' (1930 unless given).")
        .def_property_readonly(
            "recover", [](fcpy::Database &db) { return live(db).options().recover; },
            "True when the file is read as fcdb recover reads it (opened with recover=True).")
        .def_property_readonly(
            "report",
            [](fcpy::Database &db) -> py::object {
                const std::string &report = live(db).report();
                // An empty report stands for a database that has none, and json would refuse an
                // empty text, so None is returned before parsing.
                if (report.empty()) return py::none();
                return py::module_::import("json").attr("loads")(py::str(report));
            },
            "Opened with recover=True: fcdb recover's report of the file as a dict (what was damaged,\n"
            "the records by status, one entry per row: docs/recovery-report.md); otherwise None.")
        .def_property_readonly(
            "warnings",
            [](fcpy::Database &db) {
                std::vector<fcdb::Problem> w;
                {
                    // Getting the warnings may read the whole file, so other Python threads run
                    // meanwhile. The vector is declared outside this scope because the Python
                    // objects are made from it once the GIL is back.
                    py::gil_scoped_release release;
                    w = db.warnings();
                }
                // Comes after the read, which may have just learnt warnings not issued yet. The
                // list returned below is complete whether or not they were issued before.
                reportWarnings(db);
                return fcpy::warningTexts(w);
            },
            "fcdb's warnings for the file, as fcdb prints them without 'fcdb: warning: ' (e.g.\n"
            "'f.fcdb: header says 12 records, 11 delivered'), each a fcfilter.WarningText: a str with\n"
            "its kind ('record-count-mismatch'), filename and block. Reads the file through once when no\n"
            "iteration or to_pandas() has reached its end yet. Never raises for strict.")
        .def(
            "__iter__",
            [](std::shared_ptr<fcpy::Database> db) { return std::make_unique<RecordIterator>(std::move(db)); },
            "A new iteration from the first record, with a filter session of its own.")
        .def("__len__", &countRecords,
             "The number of records the file delivers (reading on to the end once, keeping the positions).")
        .def(
            "__bool__", [](fcpy::Database &) { return true; }, "Always true, as for a file: no count is read.")
        .def("__getitem__", &recordAt, "index"_a, "The record at index (from the end when negative).")
        .def("__getitem__", &recordSlice, "index"_a, "The records of the slice, as a list of tuples.")
        .def(
            "records",
            [](fcpy::Database &db, long start, std::optional<long> stop) { return toList(readRange(db, start, stop)); },
            "start"_a = 0, "stop"_a = py::none(),
            "Records start .. stop-1 (counting from 0) as a list of tuples; stop=None reads to the end,\n"
            "negative values count from the end. Records already met are read again from the filter's\n"
            "saved positions, as fcdb show does, never by reading from the start again.")
        .def(
            "to_pandas",
            [](fcpy::Database &db, const py::object &nrows, const py::object &usecols) {
                // Checked before the arguments, so a closed database is reported as closed even
                // when nrows or usecols is also wrong. Both arguments are then checked before
                // toPandas starts its reading thread.
                db.requireOpen();
                const std::optional<std::size_t> limit = rowLimit(nrows);
                const auto columns = chosenColumns(db, usecols);
                py::object frame = fcpy::toPandas(db, limit, columns);
                reportWarnings(db);
                return frame;
            },
            py::kw_only(), "nrows"_a = py::none(), "usecols"_a = py::none(),
            "A pandas.DataFrame with columns as its columns and one row per record, every value a str\n"
            "(no type guessing: '04999' stays '04999'). Opened with types='infer': each column of the\n"
            "type every non-empty value fits, as a nullable dtype (Int64, Float64, datetime64[ns],\n"
            "boolean; times and text as string), empty values missing; a column left text for a value\n"
            "that does not fit is named in a FormatWarning. nrows: the first nrows records only (and\n"
            "the types those records fit). usecols: the columns to keep, by name or position, or a\n"
            "callable given each name (as pandas' usecols); the frame keeps the file's order.")
        .def(
            "close", [](fcpy::Database &db) { db.close(); }, "Closes the file; later uses raise ValueError.")
        .def_property_readonly("closed", &fcpy::Database::closed, "True once closed.")
        .def("__enter__",
             [](py::object self) {
                 // Entering the block with a closed database fails at once instead of at the first
                 // use inside it. The same Python object is returned, not a new wrapper.
                 self.cast<fcpy::Database &>().requireOpen();
                 return self;
             })
        .def("__exit__",
             [](fcpy::Database &db, py::args) {
                 db.close();
                 // False lets an exception raised in the block go on to the caller; closing does
                 // not suppress it.
                 return false;
             })
        .def("__repr__", [](const fcpy::Database &db) {
            const std::string name = py::repr(fsText(db.name()));
            // The closed form is built from the name alone, without asking for the variant or the
            // fields.
            if (db.closed()) return "<fcfilter.Database " + name + " (closed)>";
            return "<fcfilter.Database " + name + ", " + (db.newVariant() ? "new" : "old") + " variant, " +
                   std::to_string(db.fields().size()) + " fields>";
        });

    m.def(
        "_open_path",
        [](const py::object &path, const std::string &encoding, bool strict, bool allRecords, bool recover,
           bool allColumns, const std::string &lineBreaks, const std::string &types, int yearPivot) {
            // The path becomes a plain string while the GIL is still held; after the release below
            // no Python object may be touched.
            const std::string p = fsPath(path);
            const fcpy::ReadOptions options =
                readOptions(strict, allRecords, recover, allColumns, lineBreaks, types, yearPivot);
            py::gil_scoped_release release;
            // Parsed before the file is mapped, so an unknown encoding is reported as such even
            // when the file could not be opened either.
            fcdb::EncodingOption e = fcpy::parseEncoding(encoding);
            return std::make_shared<fcpy::Database>(
                fcpy::mapFile(p, recover ? fcdb::kRecoveryReach : fcdb::kDatabaseReach), std::move(e), options);
        },
        "path"_a, "encoding"_a, "strict"_a, "all_records"_a, "recover"_a = false, "all_columns"_a = false,
        "line_breaks"_a = "join", "types"_a = "text", "year_pivot"_a = fcdb::kDefaultYearPivot);
    m.def(
        "_open_bytes",
        [](const py::buffer &data, const std::string &encoding, bool strict, bool allRecords, const py::object &name,
           bool recover, bool allColumns, const std::string &lineBreaks, const std::string &types, int yearPivot) {
            const fcpy::ReadOptions options =
                readOptions(strict, allRecords, recover, allColumns, lineBreaks, types, yearPivot);
            py::buffer_info info = data.request();
            const auto *p = static_cast<const unsigned char *>(info.ptr);
            // The bytes are copied while the GIL is held, so the Database does not depend on the
            // caller's buffer, and a bytearray changed later does not alter what is read. The
            // length is in bytes: a buffer of 3 items of 4 bytes gives 12.
            std::vector<unsigned char> bytes(p, p + info.size * info.itemsize);
            const std::string shown = name.is_none() ? std::string("<bytes>") : fsPath(name);
            py::gil_scoped_release release;
            fcdb::EncodingOption e = fcpy::parseEncoding(encoding);
            return std::make_shared<fcpy::Database>(fcdb::FileBytes::fromBytes(std::move(bytes), shown), std::move(e),
                                                    options);
        },
        "data"_a, "encoding"_a, "strict"_a, "all_records"_a, "name"_a, "recover"_a = false, "all_columns"_a = false,
        "line_breaks"_a = "join", "types"_a = "text", "year_pivot"_a = fcdb::kDefaultYearPivot,
        "A database over bytes held in memory; name (None: '<bytes>') is what messages call it.");

    m.def(
        "_export",
        [](const py::object &source, const py::object &output, const std::string &format, const std::string &encoding,
           const std::string &types, int yearPivot) {
            // Both paths are converted up front, since the export runs without the GIL and works
            // with C++ strings alone.
            const std::string s = fsPath(source), o = fsPath(output);
            const fcdb::ColumnTyping typing = fcdb::parseTyping(types, yearPivot);
            fcpy::ExportOutcome r;
            {
                // The inner scope ends before the result tuple is built, which needs the GIL. r
                // lives outside it to carry the outcome across.
                py::gil_scoped_release release;
                r = fcpy::exportFile(s, o, format, encoding, typing);
            }
            return py::make_tuple(r.records, fcpy::warningTexts(r.warnings));
        },
        "source"_a, "output"_a, "format"_a, "encoding"_a, "types"_a = "text", "year_pivot"_a = fcdb::kDefaultYearPivot,
        "Exports source to output exactly as `fcdb export -f FORMAT -o OUTPUT [--types T --year-pivot Y]`\n"
        "does; returns (records, warnings).");
    // The parsed encoding is thrown away: the call is made for the UnknownEncoding it throws,
    // which translate turns into LookupError.
    m.def(
        "_check_encoding", [](const std::string &encoding) { fcpy::parseEncoding(encoding); }, "encoding"_a,
        "LookupError unless iconv knows the encoding (or it is 'raw').");
    m.def("_format_extension", &fcpy::formatExtension, "format"_a,
          "The extension fcdb convert gives outputs of the format; ValueError for a format fcdb does not write.");
    m.def(
        "_table_name", [](const py::object &path) { return fsText(fcdb::tableNameFor(fsPath(path))); }, "path"_a,
        "The name fcdb gives a file's table and outputs: its name without folders and extension.");
    m.def(
        "_temporaries_of",
        [](const py::object &folder, const py::iterable &names) {
            std::vector<std::string> targets;
            // Each item is a borrowed handle, and the object made from it takes a reference of its
            // own for the length of the conversion. All names are converted before the GIL is
            // released for the search of the folder.
            for (py::handle n : names) targets.push_back(fsPath(py::reinterpret_borrow<py::object>(n)));
            const std::string f = fsPath(folder);
            std::vector<std::string> found;
            {
                py::gil_scoped_release release;
                found = fcdb::temporariesOf(f, targets);
            }
            py::list out;
            for (const auto &name : found) out.append(fsText(name));
            return out;
        },
        "folder"_a, "names"_a,
        "The names in folder of the temporary files fcdb makes for outputs there named as in names (by\n"
        "any process, living or not).");
    m.def(
        "_looks_like_database",
        [](const py::object &path) {
            // The stream does not throw: for a path that cannot be opened the read gets nothing,
            // and readHeader is given an empty span instead of an error being raised.
            std::ifstream in(fsPath(path), std::ios::binary);
            unsigned char head[18] = {};
            in.read(reinterpret_cast<char *>(head), sizeof head);
            // The span is cut to the bytes that were read, so a file of 5 bytes is judged by those
            // 5 and not by the zeros that fill the rest of head.
            return fcdb::readHeader(std::span<const unsigned char>(head, static_cast<std::size_t>(in.gcount())))
                .hasSignature;
        },
        "path"_a,
        "True when the file's header carries the database signature (how fcdb convert picks files in folders).");
    fcpy::registerConvertPlan(m);
}
