// module.cpp: fcfilter._fcfilter, the native half of the fcfilter package: Database, Field,
// FormatError and the record iterator, and the single-file export the dask tasks call. The
// filter's work runs with the GIL released; Python objects are made only once it is done
// (to_pandas, in frame.cpp, makes them while the filter reads on).
#include "convert_plan.h"
#include "database.h"
#include "errors.h"
#include "export_file.h"
#include "frame.h"
#include "py_text.h"

#include "core/header.h"
#include "export/pipeline.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <fstream>
#include <mutex>

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

PyObject *formatError = nullptr;

// Messages name files by their paths, which are bytes: decoded as Python decodes file names.
py::str fsText(const std::string &s) {
    return py::reinterpret_steal<py::str>(
        PyUnicode_DecodeFSDefaultAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

py::tuple toTuple(const fcpy::Record &record) {
    py::tuple t(record.size());
    for (std::size_t i = 0; i < record.size(); ++i) {
        PyObject *s = fcpy::newText(record[i]);
        if (!s) throw py::error_already_set();
        PyTuple_SET_ITEM(t.ptr(), static_cast<Py_ssize_t>(i), s);
    }
    return t;
}

void translate(std::exception_ptr p) {
    try {
        if (p) std::rethrow_exception(p);
    } catch (const fcpy::IoFailure &e) {
        py::object err;
        if (e.errnum() != 0)
            err = py::reinterpret_borrow<py::object>(PyExc_OSError)(e.errnum(), std::strerror(e.errnum()),
                                                                    fsText(e.path()));
        else
            err = py::reinterpret_borrow<py::object>(PyExc_OSError)(fsText(e.what()));
        PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(err.ptr())), err.ptr());
    } catch (const fcpy::FormatFailure &e) {
        PyErr_SetObject(formatError, fsText(e.what()).ptr());
    } catch (const fcpy::AllocFailure &e) {
        PyErr_SetObject(PyExc_MemoryError, fsText(e.what()).ptr());
    } catch (const fcpy::UnknownEncoding &e) {
        PyErr_SetObject(PyExc_LookupError, fsText(e.what()).ptr());
    } catch (const fcdb::UsageError &e) {
        PyErr_SetObject(PyExc_ValueError, fsText(e.what()).ptr());
    } catch (const fcdb::FileError &e) {
        PyErr_SetObject(formatError, fsText(e.what()).ptr());
    } catch (const std::logic_error &e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    }
}

std::string fsPath(const py::object &path) {
    py::object os = py::module_::import("os");
    py::bytes b = os.attr("fsencode")(path);
    return std::string(b);
}

struct Field {
    std::string name;
    int width;
};

// One iteration over a database: a session of its own, read a chunk at a time.
class RecordIterator {
public:
    RecordIterator(std::shared_ptr<fcpy::Database> db) : db_(std::move(db)) {
        py::gil_scoped_release release;
        stream_ = db_->stream();
    }

    py::tuple next() {
        std::unique_lock lock(mutex_, std::defer_lock);
        if (!lock.try_lock()) {
            py::gil_scoped_release release;
            lock.lock();
        }
        if (db_->closed()) throw std::logic_error("I/O operation on a closed database");
        if (pos_ == buffer_.size()) {
            buffer_.clear();
            pos_ = 0;
            if (more_) {
                py::gil_scoped_release release;
                more_ = stream_->read(buffer_, kChunk);
            }
            if (buffer_.empty()) throw py::stop_iteration();
        }
        return toTuple(buffer_[pos_++]);
    }

private:
    static constexpr std::size_t kChunk = 512;
    std::shared_ptr<fcpy::Database> db_;
    std::unique_ptr<fcpy::RecordStream> stream_;
    std::vector<fcpy::Record> buffer_;
    std::size_t pos_ = 0;
    bool more_ = true;
    std::mutex mutex_;
};

} // namespace

PYBIND11_MODULE(_fcfilter, m) {
    m.doc() = "Native core of the fcfilter package (use the fcfilter module, not this one).";

    formatError = PyErr_NewExceptionWithDoc(
        "fcfilter.FormatError",
        "A file that is not a database or is damaged. A ValueError; its message names the file and what\n"
        "is wrong with it, exactly as fcdb words it (without fcdb's \"fcdb: \" prefix).",
        PyExc_ValueError, nullptr);
    if (!formatError) throw py::error_already_set();
    m.add_object("FormatError", py::handle(formatError));
    py::register_exception_translator(&translate);

    m.def(
        "_load_filter", [](const std::string &path) { fcpy::loadFilter(path); },
        "Loads libfcfilter.so from path, once per process.");

    py::class_<Field>(m, "Field", "A field of the database: its name (decoded) and its display width.")
        .def(py::init([](std::string name, int width) {
                 return Field{std::move(name), width};
             }),
             "name"_a, "width"_a)
        .def_readonly("name", &Field::name, "The field's name as the file holds it, decoded (may be empty).")
        .def_readonly("width", &Field::width, "The field's display width, in characters.")
        .def(
            "__eq__", [](const Field &a, const Field &b) { return a.name == b.name && a.width == b.width; },
            py::is_operator()) // another type compares unequal instead of raising
        .def("__hash__", [](const Field &f) { return py::hash(py::make_tuple(f.name, f.width)); })
        .def("__repr__", [](const Field &f) {
            return "Field(name=" + std::string(py::repr(py::str(f.name))) + ", width=" + std::to_string(f.width) + ")";
        });

    py::class_<RecordIterator>(m, "RecordIterator", "Iterator over a database's records, in file order.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &RecordIterator::next);

    py::class_<fcpy::Database, std::shared_ptr<fcpy::Database>>(
        m, "Database",
        "An open database file (made by fcfilter.open). Iterating yields one tuple of str per record,\n"
        "the texts fcdb exports, in file order. Also a context manager: leaving the block closes it.")
        .def_property_readonly(
            "fields",
            [](const fcpy::Database &db) {
                py::list out;
                for (const auto &f : db.fields()) out.append(Field{f.name, f.width});
                return out;
            },
            "The fields, a list of fcfilter.Field, in file order.")
        .def_property_readonly(
            "columns", [](const fcpy::Database &db) { return db.columns(); },
            "The unique column names fcdb gives the fields: an empty name becomes 'Field N', a repeated\n"
            "one gets ' 2', ' 3'... (compared without regard to case).")
        .def_property_readonly(
            "variant", [](const fcpy::Database &db) { return db.newVariant() ? "new" : "old"; },
            "The file's variant: 'new' or 'old'.")
        .def_property_readonly(
            "mime_type", [](const fcpy::Database &) { return FC_MIME_TYPE; },
            "The media type of the file's format, as file(1) and the desktop name it.")
        .def_property_readonly("record_count", &fcpy::Database::recordCount,
                               "The record count the header claims (the records delivered may differ: see warnings).")
        .def_property_readonly(
            "name", [](const fcpy::Database &db) { return fsText(db.name()); },
            "The name messages give the file: its path as given, or '<bytes>'.")
        .def_property_readonly(
            "encoding", [](const fcpy::Database &db) { return db.encoding(); }, "The code page of the file's texts.")
        .def_property_readonly(
            "report",
            [](const fcpy::Database &db) -> py::object {
                if (db.report().empty()) return py::none();
                return py::module_::import("json").attr("loads")(py::str(db.report()));
            },
            "Opened with recover=True: fcdb recover's report of the file as a dict (what was damaged,\n"
            "the records by status, one entry per row: docs/recovery-report.md); otherwise None.")
        .def_property_readonly(
            "warnings",
            [](fcpy::Database &db) {
                std::vector<std::string> w;
                {
                    py::gil_scoped_release release;
                    w = db.warnings();
                }
                py::list out;
                for (const auto &s : w) out.append(fsText(s));
                return out;
            },
            "fcdb's warnings for the file, as fcdb prints them without 'fcdb: warning: ' (e.g.\n"
            "'f.fcdb: header says 12 records, 11 delivered'). Reads the file through once when no\n"
            "iteration or to_pandas() has reached its end yet.")
        .def(
            "__iter__",
            [](std::shared_ptr<fcpy::Database> db) { return std::make_unique<RecordIterator>(std::move(db)); },
            "A new iteration from the first record, with a filter session of its own.")
        .def(
            "records",
            [](fcpy::Database &db, long start, std::optional<long> stop) {
                std::vector<fcpy::Record> rows;
                {
                    py::gil_scoped_release release;
                    rows = db.records(start, stop);
                }
                py::list out;
                for (const auto &r : rows) out.append(toTuple(r));
                return out;
            },
            "start"_a = 0, "stop"_a = py::none(),
            "Records start .. stop-1 (counting from 0) as a list of tuples; stop=None reads to the end,\n"
            "negative values count from the end. Records already met are read again from the filter's\n"
            "saved positions, as fcdb show does, never by reading from the start again.")
        .def("to_pandas", &fcpy::toPandas,
             "A pandas.DataFrame with columns as its columns and one row per record, every value a str\n"
             "(no type guessing: '04999' stays '04999').")
        .def(
            "close", [](fcpy::Database &db) { db.close(); }, "Closes the file; later reads raise ValueError.")
        .def_property_readonly("closed", &fcpy::Database::closed, "True once closed.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__",
             [](fcpy::Database &db, py::args) {
                 db.close();
                 return false;
             })
        .def("__repr__", [](const fcpy::Database &db) {
            return "<fcfilter.Database " + std::string(py::repr(fsText(db.name()))) + ", " +
                   (db.newVariant() ? "new" : "old") + " variant, " + std::to_string(db.fields().size()) + " fields>";
        });

    m.def(
        "_open_path",
        [](const py::object &path, const std::string &encoding, bool recover) {
            const std::string p = fsPath(path);
            py::gil_scoped_release release;
            fcpy::checkEncoding(encoding);
            return std::make_shared<fcpy::Database>(fcpy::mapFile(p), encoding, recover);
        },
        "path"_a, "encoding"_a, "recover"_a = false);
    m.def(
        "_open_bytes",
        [](const py::buffer &data, const std::string &encoding, bool recover) {
            py::buffer_info info = data.request();
            const auto *p = static_cast<const unsigned char *>(info.ptr);
            std::vector<unsigned char> bytes(p, p + info.size * info.itemsize);
            py::gil_scoped_release release;
            fcpy::checkEncoding(encoding);
            return std::make_shared<fcpy::Database>(fcdb::FileBytes::fromBytes(std::move(bytes), "<bytes>"), encoding,
                                                    recover);
        },
        "data"_a, "encoding"_a, "recover"_a = false);

    m.def(
        "_export",
        [](const py::object &source, const py::object &output, const std::string &format, const std::string &encoding) {
            const std::string s = fsPath(source), o = fsPath(output);
            fcpy::ExportOutcome r;
            {
                py::gil_scoped_release release;
                r = fcpy::exportFile(s, o, format, encoding);
            }
            py::list warnings;
            for (const auto &w : r.warnings) warnings.append(fsText(w));
            return py::make_tuple(r.records, warnings);
        },
        "source"_a, "output"_a, "format"_a, "encoding"_a,
        "Exports source to output exactly as `fcdb export -f FORMAT -o OUTPUT` does; returns (records, warnings).");
    m.def(
        "_check_encoding", [](const std::string &encoding) { fcpy::checkEncoding(encoding); }, "encoding"_a,
        "LookupError unless iconv knows the encoding (or it is 'raw').");
    m.def("_format_extension", &fcpy::formatExtension, "format"_a,
          "The extension fcdb convert gives outputs of the format; ValueError for a format fcdb does not write.");
    m.def(
        "_table_name", [](const py::object &path) { return fsText(fcdb::tableNameFor(fsPath(path))); }, "path"_a,
        "The name fcdb gives a file's table and outputs: its name without folders and extension.");
    m.def(
        "_looks_like_database",
        [](const py::object &path) {
            std::ifstream in(fsPath(path), std::ios::binary);
            unsigned char head[18] = {};
            in.read(reinterpret_cast<char *>(head), sizeof head);
            return fcdb::readHeader(std::span<const unsigned char>(head, static_cast<std::size_t>(in.gcount())))
                .hasSignature;
        },
        "path"_a,
        "True when the file's header carries the database signature (how fcdb convert picks files in folders).");
    fcpy::registerConvertPlan(m);
}
