// frame.cpp: to_pandas as a pipeline: a thread reads and decodes records a chunk at a time with
// the GIL released, each chunk's texts in one buffer; the caller's thread turns each chunk into
// str objects as it comes and puts them straight into a two-dimensional object array laid out
// column by column, which pandas takes as the frame's single block without copying it. With
// types inferred, the reading thread also reads each value's form as it goes, and once every
// record is in, each typed column's cells become numbers, booleans or canonical texts, and the
// column a pandas array of its nullable dtype.
#include "frame.h"

#include "py_text.h"
#include "types/column_types.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;

namespace fcpy {

namespace {

constexpr std::size_t kChunkRecords = 1024;
// A chunk holds this many values at most: a file of thousands of fields (all_columns) reads a
// few records a chunk rather than buffers of hundreds of megabytes.
constexpr std::size_t kChunkValues = std::size_t{1} << 16;
constexpr std::size_t kChunksAhead = 8; // how far the reader may run ahead of the caller
// The frame's first array holds this many cells at most; it grows as the records come.
constexpr std::size_t kFirstCells = std::size_t{1} << 24;

// The reading thread. Filled chunks go to the caller in order and come back to be filled again,
// so their buffers are allocated once for the whole file.
class Reader {
public:
    // Reads limit records at most (every one when nullopt); with inference, adds every value of
    // column c to inference[c] (read once the reader is done).
    Reader(std::unique_ptr<RecordStream> stream, std::optional<std::size_t> limit,
           std::vector<fcdb::ColumnInference> *inference = nullptr)
        : stream_(std::move(stream)), limit_(limit), inference_(inference),
          chunkRecords_(std::clamp<std::size_t>(kChunkValues / std::max<std::size_t>(1, stream_->columns().size()), 1,
                                                kChunkRecords)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Reader() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        py::gil_scoped_release release; // the reader never needs the GIL
        thread_.join();
    }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // The next chunk in file order, or null once the records have ended; rethrows what stopped
    // the reader. Called with the GIL, which is released only to wait.
    std::unique_ptr<TextChunk> next() {
        std::unique_lock lock(mutex_);
        if (full_.empty() && !done_) {
            lock.unlock();
            py::gil_scoped_release release;
            lock.lock();
            changed_.wait(lock, [&] { return !full_.empty() || done_; });
            lock.unlock(); // not held while the GIL is taken back
        } else {
            lock.unlock();
        }
        lock.lock();
        if (full_.empty()) {
            if (error_) std::rethrow_exception(error_);
            return nullptr;
        }
        std::unique_ptr<TextChunk> chunk = std::move(full_.front());
        full_.pop_front();
        changed_.notify_all();
        return chunk;
    }

    // Hands a chunk back to be filled again.
    void recycle(std::unique_ptr<TextChunk> chunk) {
        chunk->clear();
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(chunk));
    }

private:
    void run() {
        try {
            for (bool more = true; more;) {
                std::unique_ptr<TextChunk> chunk;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return stopping_ || full_.size() < kChunksAhead; });
                    if (stopping_) break;
                    if (!spare_.empty()) {
                        chunk = std::move(spare_.back());
                        spare_.pop_back();
                    }
                }
                std::size_t want = chunkRecords_;
                if (limit_) {
                    want = std::min(want, *limit_ - read_);
                    if (want == 0) break;
                }
                if (!chunk) chunk = std::make_unique<TextChunk>();
                more = stream_->read(*chunk, want);
                read_ += chunk->records;
                if (inference_) infer(*chunk);
                std::lock_guard lock(mutex_);
                if (chunk->records) full_.push_back(std::move(chunk));
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
        }
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }

    void infer(const TextChunk &chunk) {
        std::vector<fcdb::ColumnInference> &columns = *inference_;
        const std::size_t fields = columns.size();
        for (std::size_t k = 0; k < chunk.records * fields; ++k) {
            const std::size_t from = k ? chunk.ends[k - 1] : 0;
            columns[k % fields].add(std::string_view(chunk.text.data() + from, chunk.ends[k] - from));
        }
    }

    std::unique_ptr<RecordStream> stream_;
    const std::optional<std::size_t> limit_;
    std::vector<fcdb::ColumnInference> *inference_;
    const std::size_t chunkRecords_;
    std::size_t read_ = 0; // records read, by the reading thread only
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<TextChunk>> full_;
    std::vector<std::unique_ptr<TextChunk>> spare_;
    bool done_ = false, stopping_ = false;
    std::exception_ptr error_;
    std::thread thread_; // last: started once everything above exists
};

// A cheap hash of a text for ColumnTexts' table: its length and its first and last eight bytes
// (values are mostly short; a long one that shares both ends with another only costs a miss).
std::size_t slotOf(std::string_view s, unsigned bits) {
    const std::size_t n = s.size();
    uint64_t a = 0, b = 0;
    if (n >= 8) {
        std::memcpy(&a, s.data(), 8);
        std::memcpy(&b, s.data() + n - 8, 8);
    } else if (n >= 4) {
        uint32_t x, y;
        std::memcpy(&x, s.data(), 4);
        std::memcpy(&y, s.data() + n - 4, 4);
        a = x;
        b = y;
    } else if (n > 0) {
        a = static_cast<unsigned char>(s[0]) | static_cast<unsigned char>(s[n / 2]) << 8 |
            static_cast<unsigned char>(s[n - 1]) << 16;
    }
    uint64_t h = (a ^ (n * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ b) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>(h >> (64 - bits));
}

// True when the str object o holds exactly the UTF-8 text s.
bool holds(PyObject *o, std::string_view s) {
    if (PyUnicode_IS_COMPACT_ASCII(o))
        return static_cast<std::size_t>(PyUnicode_GET_LENGTH(o)) == s.size() &&
               std::memcmp(PyUnicode_DATA(o), s.data(), s.size()) == 0;
    Py_ssize_t n = 0;
    const char *utf8 = PyUnicode_AsUTF8AndSize(o, &n); // kept by the object once made
    if (!utf8) {
        PyErr_Clear(); // a lone surrogate: never equal to the core's UTF-8
        return false;
    }
    return static_cast<std::size_t>(n) == s.size() && std::memcmp(utf8, s.data(), s.size()) == 0;
}

// Values repeat down a column (towns, states, empty fields): each column keeps the str objects
// it made last in a small table indexed by the text's hash and hands out the same object again
// for the same text, which saves both the time to make it and the memory of the frame. A column
// whose values seldom repeat (numbers, names) stops looking: a miss costs more than making the
// object, as the table and its objects are no longer in the cache.
class ColumnTexts {
public:
    ColumnTexts() : slots_(std::size_t{1} << kBits, nullptr) {}
    ~ColumnTexts() {
        for (PyObject *o : slots_) Py_XDECREF(o);
    }
    ColumnTexts(const ColumnTexts &) = delete;
    ColumnTexts &operator=(const ColumnTexts &) = delete;

    // A new reference, or null with a Python error set.
    PyObject *get(std::string_view text) {
        if (!looking_) return newText(text);
        PyObject *&slot = slots_[slotOf(text, kBits)];
        if (slot && holds(slot, text)) {
            ++hits_;
            Py_INCREF(slot);
            return slot;
        }
        if (++misses_ == kJudgeAfter) {
            looking_ = hits_ >= misses_; // judged once, on the column's first values
        }
        PyObject *o = newText(text);
        if (!o) return nullptr;
        Py_INCREF(o);
        PyObject *old = slot;
        slot = o;
        Py_XDECREF(old);
        return o;
    }

private:
    static constexpr unsigned kBits = 10;
    static constexpr std::size_t kJudgeAfter = 4096;
    std::vector<PyObject *> slots_;
    std::size_t hits_ = 0, misses_ = 0;
    bool looking_ = true;
};

// The frame's cells: a (rows, columns) object array in column order, each cell a reference of its
// own (numpy starts it with None in every cell). Grown as records come, since the header's count
// is only what it claims, and cut to the records read at the end.
class Cells {
public:
    Cells(py::module_ np, std::size_t columns, std::size_t rows) : np_(std::move(np)), columns_(columns) {
        allocate(rows);
    }

    void reserve(std::size_t rows) {
        if (rows > rows_) resize(std::max(rows, rows_ * 2));
    }
    // The cells of a column, row 0 first: each holds a reference of its own, None until set.
    PyObject **column(std::size_t c) { return data_ + c * rows_; }
    py::array finish(std::size_t rows) {
        if (rows != rows_) resize(rows);
        return array_;
    }

private:
    void allocate(std::size_t rows) {
        array_ =
            np_.attr("empty")(py::make_tuple(rows, columns_), "dtype"_a = "object", "order"_a = "F").cast<py::array>();
        data_ = static_cast<PyObject **>(array_.mutable_data());
        rows_ = rows;
    }
    // The cells move to an array of the new size, leaving the old one its Nones to drop.
    void resize(std::size_t rows) {
        py::array old = array_;
        PyObject **from = data_;
        const std::size_t oldRows = rows_;
        allocate(rows);
        const std::size_t keep = std::min(rows, oldRows);
        for (std::size_t c = 0; c < columns_; ++c)
            for (std::size_t r = 0; r < keep; ++r) std::swap(data_[c * rows_ + r], from[c * oldRows + r]);
    }

    py::module_ np_;
    std::size_t columns_;
    py::array array_;
    PyObject **data_ = nullptr;
    std::size_t rows_ = 0;
};

// A typed column's value as Python has it: int, float, bool, or the canonical text of a date
// or a time (None when empty). A new reference, or null with a Python error set.
PyObject *typedObject(const fcdb::ColumnGuess &g, std::string_view text, fcdb::TypeOptions options) {
    const std::optional<std::string> v = fcdb::typedValue(g, text, options);
    if (!v) Py_RETURN_NONE;
    switch (g.type) {
    case fcdb::ColumnType::Integer: return PyLong_FromString(v->c_str(), nullptr, 10);
    case fcdb::ColumnType::Decimal: {
        double x = 0;
        std::from_chars(v->data(), v->data() + v->size(), x);
        return PyFloat_FromDouble(x);
    }
    case fcdb::ColumnType::YesNo: return PyBool_FromLong(*v == "true");
    case fcdb::ColumnType::Date:
    case fcdb::ColumnType::Time:
    case fcdb::ColumnType::Text: break;
    }
    return newText(*v);
}

// The column's cells in its type, in place.
void typeCells(PyObject **cell, std::size_t rows, const fcdb::ColumnGuess &g, fcdb::TypeOptions options) {
    for (std::size_t r = 0; r < rows; ++r) {
        Py_ssize_t n = 0;
        const char *utf8 = PyUnicode_AsUTF8AndSize(cell[r], &n);
        if (!utf8) throw py::error_already_set();
        PyObject *typed = typedObject(g, std::string_view(utf8, static_cast<std::size_t>(n)), options);
        if (!typed) throw py::error_already_set();
        std::swap(cell[r], typed);
        Py_DECREF(typed);
    }
}

// A message about the file as Python's warnings give it: the file's name as os.fsdecode reads it.
py::object fileText(const std::string &text) {
    PyObject *o = PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(o);
}

// The pandas dtype of a column of the type.
const char *dtypeOf(fcdb::ColumnType type) {
    switch (type) {
    case fcdb::ColumnType::Integer: return "Int64";
    case fcdb::ColumnType::Decimal: return "Float64";
    case fcdb::ColumnType::YesNo: return "boolean";
    case fcdb::ColumnType::Date: return "datetime64[ns]";
    case fcdb::ColumnType::Time:
    case fcdb::ColumnType::Text: break;
    }
    return "string";
}

// The frame of typed columns: each column of values (an object array's column) as a pandas
// array of its dtype. A date column whose years lie beyond what datetime64[ns] holds (before
// 1677 or after 2262) stays its ISO texts, with a warning.
py::object typedFrame(py::module_ pd, const py::array &values, const py::list &names,
                      const std::vector<fcdb::ColumnGuess> &guesses, const std::string &file) {
    py::dict columns;
    py::object warn = py::module_::import("warnings").attr("warn");
    py::object formatWarning = py::module_::import("fcfilter._fcfilter").attr("FormatWarning");
    py::object slice = py::module_::import("builtins").attr("slice")(py::none());
    for (std::size_t c = 0; c < guesses.size(); ++c) {
        py::object column = values[py::make_tuple(slice, c)];
        const fcdb::ColumnType type = guesses[c].type;
        if (type == fcdb::ColumnType::Date) {
            try {
                columns[names[c]] = pd.attr("to_datetime")(column, "format"_a = "%Y-%m-%d");
                continue;
            } catch (const py::error_already_set &e) {
                if (!e.matches(pd.attr("errors").attr("OutOfBoundsDatetime"))) throw;
                warn(fileText(file + ": column '" + std::string(py::str(names[c])) +
                              "' holds dates beyond the years a pandas datetime holds (1677 to 2262): kept as ISO "
                              "texts"),
                     formatWarning, 2);
                columns[names[c]] = pd.attr("array")(column, "dtype"_a = "string");
                continue;
            }
        }
        columns[names[c]] = pd.attr("array")(column, "dtype"_a = dtypeOf(type));
    }
    return pd.attr("DataFrame")(columns, "columns"_a = pd.attr("Index")(names, "dtype"_a = "object"));
}

} // namespace

py::object toPandas(Database &db, std::optional<std::size_t> nrows,
                    const std::optional<std::vector<std::size_t>> &columns) {
    std::unique_ptr<RecordStream> stream;
    {
        py::gil_scoped_release release;
        stream = db.stream();
    }
    const std::size_t fields = stream->columns().size();
    std::vector<std::size_t> take;
    if (columns)
        take = *columns;
    else
        for (std::size_t i = 0; i < fields; ++i) take.push_back(i);
    const std::size_t c = take.size();
    // A record takes a 128-byte block at least: a header claiming more than the file can hold
    // does not get an array that large before a record is read.
    const auto claimed = static_cast<std::size_t>(std::max(0, stream->header().recordCount));
    std::size_t rows = std::min<std::size_t>(claimed, stream->session().file().size() / 128 + 1);
    if (nrows) rows = std::min(rows, *nrows);
    rows = std::min(rows, kFirstCells / std::max<std::size_t>(1, c));
    py::module_ np = py::module_::import("numpy");
    py::module_ pd = py::module_::import("pandas");
    Cells cells(np, c, rows);
    std::vector<ColumnTexts> texts(c);
    const fcdb::ColumnTyping typing = db.options().typing;
    const bool typed = typing.types == fcdb::ColumnTypes::Infer;
    std::vector<fcdb::ColumnInference> inference(typed ? fields : 0, fcdb::ColumnInference(typing.options));

    Reader reader(std::move(stream), nrows, typed ? &inference : nullptr);
    std::size_t n = 0;
    while (std::unique_ptr<TextChunk> chunk = reader.next()) {
        db.requireOpen(); // closed by another thread meanwhile: stop, as a closed file does
        cells.reserve(n + chunk->records);
        // Column by column: the column's cells are written one after the other and its table
        // of texts stays in the cache.
        const char *text = chunk->text.data();
        const std::size_t *ends = chunk->ends.data();
        for (std::size_t col = 0; col < c; ++col) {
            ColumnTexts &column = texts[col];
            PyObject **cell = cells.column(col) + n;
            for (std::size_t r = 0, k = take[col]; r < chunk->records; ++r, k += fields) {
                const std::size_t from = k ? ends[k - 1] : 0;
                PyObject *s = column.get(std::string_view(text + from, ends[k] - from));
                if (!s) throw py::error_already_set();
                PyObject *none = cell[r];
                cell[r] = s;
                Py_XDECREF(none);
            }
        }
        n += chunk->records;
        reader.recycle(std::move(chunk));
    }

    py::array values = cells.finish(n);
    py::list names;
    for (std::size_t col : take) names.append(py::str(db.columns()[col]));
    if (typed) {
        // Of the records read (all of them, or the first nrows).
        std::vector<fcdb::ColumnGuess> guesses;
        py::object warn = py::module_::import("warnings").attr("warn");
        py::object formatWarning = py::module_::import("fcfilter._fcfilter").attr("FormatWarning");
        for (std::size_t col = 0; col < c; ++col) {
            guesses.push_back(inference[take[col]].guess());
            const std::string note = guesses.back().note(db.columns()[take[col]]);
            if (!note.empty()) warn(fileText(db.name() + ": " + note), formatWarning, 2);
            if (guesses.back().type != fcdb::ColumnType::Text)
                typeCells(cells.column(col), n, guesses.back(), typing.options);
        }
        return typedFrame(pd, values, names, guesses, db.name());
    }
    // dtype=object: pandas infers nothing (no dates from strings that look like dates).
    return pd.attr("DataFrame")(values, "columns"_a = pd.attr("Index")(names, "dtype"_a = "object"),
                                "dtype"_a = "object", "copy"_a = false);
}

} // namespace fcpy
