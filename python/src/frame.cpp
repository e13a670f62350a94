// frame.cpp: to_pandas as a pipeline: a thread reads and decodes records in chunks with the GIL
// released, the caller's thread turns each chunk into str objects as it comes, and the objects
// end up in one two-dimensional array laid out column by column, which pandas takes as the
// frame's single block without copying it.
#include "frame.h"

#include "py_text.h"

#include <pybind11/numpy.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace py = pybind11;
using namespace pybind11::literals;

namespace fcpy {

namespace {

constexpr std::size_t kChunk = 2048;

struct Chunks {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::vector<Record>> queue;
    bool done = false;
    std::exception_ptr error;
};

// Values repeat down a column (towns, states, empty fields): each column keeps the str objects
// of its first distinct values and hands out the same object again, which saves both the time
// to make it and the memory of the frame.
class ColumnTexts {
public:
    PyObject *get(const std::string &text) {
        if (auto it = seen_.find(text); it != seen_.end()) {
            Py_INCREF(it->second);
            return it->second;
        }
        PyObject *o = newText(text);
        if (o && seen_.size() < kMaxDistinct) {
            Py_INCREF(o);
            seen_.emplace(text, o);
        }
        return o;
    }
    ~ColumnTexts() {
        for (auto &[text, o] : seen_) Py_DECREF(o);
    }

private:
    static constexpr std::size_t kMaxDistinct = 1024;
    std::unordered_map<std::string, PyObject *> seen_;
};

// The str objects made so far, one list per column; released unless handed over.
struct Columns {
    std::vector<std::vector<PyObject *>> cells;
    ~Columns() {
        for (auto &column : cells)
            for (PyObject *o : column) Py_DECREF(o);
    }
};

} // namespace

py::object toPandas(Database &db) {
    std::unique_ptr<RecordStream> stream;
    {
        py::gil_scoped_release release;
        stream = db.stream();
    }
    const std::size_t c = db.columns().size();
    Chunks chunks;
    std::thread reader([&] {
        try {
            for (bool more = true; more;) {
                std::vector<Record> chunk;
                more = stream->read(chunk, kChunk);
                std::lock_guard lock(chunks.mutex);
                chunks.queue.push_back(std::move(chunk));
                chunks.ready.notify_one();
            }
        } catch (...) {
            std::lock_guard lock(chunks.mutex);
            chunks.error = std::current_exception();
        }
        std::lock_guard lock(chunks.mutex);
        chunks.done = true;
        chunks.ready.notify_one();
    });
    struct Join {
        std::thread &t;
        ~Join() {
            py::gil_scoped_release release; // the reader never needs the GIL
            t.join();
        }
    } join{reader};

    Columns columns;
    columns.cells.resize(c);
    std::vector<ColumnTexts> texts(c);
    std::size_t n = 0;
    for (;;) {
        std::vector<Record> chunk;
        {
            std::unique_lock lock(chunks.mutex);
            if (chunks.queue.empty() && !chunks.done) {
                py::gil_scoped_release release;
                chunks.ready.wait(lock, [&] { return !chunks.queue.empty() || chunks.done; });
            }
            if (chunks.queue.empty()) {
                if (chunks.error) std::rethrow_exception(chunks.error);
                break;
            }
            chunk = std::move(chunks.queue.front());
            chunks.queue.pop_front();
        }
        for (const Record &record : chunk) {
            for (std::size_t col = 0; col < c; ++col) {
                PyObject *s = texts[col].get(record[col]);
                if (!s) throw py::error_already_set();
                columns.cells[col].push_back(s);
            }
            ++n;
        }
    }

    py::module_ np = py::module_::import("numpy");
    py::module_ pd = py::module_::import("pandas");
    auto values = np.attr("empty")(py::make_tuple(n, c), "dtype"_a = "object", "order"_a = "F").cast<py::array>();
    auto *cells = static_cast<PyObject **>(values.mutable_data());
    for (std::size_t col = 0; col < c; ++col) {
        auto &column = columns.cells[col];
        for (std::size_t row = 0; row < n; ++row) {
            Py_XDECREF(cells[col * n + row]); // numpy's None
            cells[col * n + row] = column[row];
        }
        column.clear(); // the array holds them now
    }
    py::list names;
    for (const auto &name : db.columns()) names.append(py::str(name));
    // dtype=object: pandas infers nothing (no dates from strings that look like dates).
    return pd.attr("DataFrame")(values, "columns"_a = pd.attr("Index")(names, "dtype"_a = "object"),
                                "dtype"_a = "object", "copy"_a = false);
}

} // namespace fcpy
