// record_text.h: one record's field texts in one buffer. The session's SO text routines append
// to it in place and the export writers read it field by field: no string per field, and one
// look over the whole record answers whether it is plain ASCII or needs CSV quotes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fcdb {

// The longest value the filter delivers, in characters; the rest of a longer one it drops, and a
// session of whole values reads from the file (FilterSession::setWholeValues).
inline constexpr std::size_t kValueLimit = 1024;

// Copies n bytes. Most field texts are a few bytes long, where a call to memcpy costs more than
// the copy: up to 16 bytes are moved as two words that may overlap.
inline void copyBytes(char *to, const char *from, std::size_t n) {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

class RecordText {
public:
    std::size_t size() const { return fields_; }
    // Field i.
    std::string_view operator[](std::size_t i) const {
        const std::size_t from = i ? ends_[i - 1] : 0;
        return std::string_view(data_.get() + from, ends_[i] - from);
    }
    // Every field's text, one after the other.
    std::string_view text() const { return std::string_view(data_.get(), used_); }
    // Where each field ends in text(): field i is text()[end(i - 1), end(i)), from 0 for the first.
    std::size_t end(std::size_t i) const { return ends_[i]; }

    void clear() {
        used_ = 0;
        fields_ = 0;
    }
    // A new field holding text. It runs for every value of every record: the common case, room
    // in both buffers, is a copy and two stores; growing is out of line.
    // Values of more than 16 bytes go out of line too, so that the common path calls nothing
    // (and saves no registers).
    // The members are read once, into locals: the copy's stores may alias them, so they would
    // otherwise be loaded again after it.
    void append(std::string_view field) {
        const std::size_t used = used_, fields = fields_, n = field.size();
        if (capacity_ - used < n || fields == endsCapacity_ || n > 16) [[unlikely]] {
            appendLong(field);
            return;
        }
        std::size_t *const ends = ends_.get();
        copyBytes(data_.get() + used, field.data(), n);
        used_ = used + n;
        ends[fields] = used + n;
        fields_ = fields + 1;
    }
    // Past the text, the buffer holds kReadSlack more bytes (of no meaning): a reader may load
    // that many bytes from any field's start at once, as short fields are copied.
    static constexpr std::size_t kReadSlack = 16;
    // More text for the last field (a new, empty one when there is none).
    void extendLast(std::string_view more) {
        if (fields_ == 0) append({});
        if (capacity_ - used_ < more.size()) reserveFor(more.size());
        copyBytes(data_.get() + used_, more.data(), more.size());
        used_ += more.size();
        ends_[fields_ - 1] = used_;
    }
    // Fields written in place: reserveInPlace gives room for `most` more bytes of text and
    // `fields` more fields, and each endField ends the next field at `end`, the byte after what
    // was written for it in that room. A decoder writes a record's text straight into another
    // record this way, without a string per field or a check per field.
    char *reserveInPlace(std::size_t most, std::size_t fields) {
        if (capacity_ - used_ < most || endsCapacity_ - fields_ < fields || !data_) [[unlikely]]
            reserveFor(most, fields);
        return data_.get() + used_;
    }
    void endField(const char *end) {
        used_ = static_cast<std::size_t>(end - data_.get());
        ends_[fields_++] = used_;
    }
    // Exactly n fields: missing ones empty, extra ones dropped.
    void resize(std::size_t n) {
        if (n < fields_) {
            used_ = n ? ends_[n - 1] : 0;
        } else {
            while (fields_ < n) append({});
        }
        fields_ = n;
    }
    void swap(RecordText &other) noexcept {
        data_.swap(other.data_);
        std::swap(used_, other.used_);
        std::swap(capacity_, other.capacity_);
        ends_.swap(other.ends_);
        std::swap(fields_, other.fields_);
        std::swap(endsCapacity_, other.endsCapacity_);
    }
    std::vector<std::string> toStrings() const {
        std::vector<std::string> out;
        out.reserve(size());
        for (std::size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
        return out;
    }

private:
    [[gnu::noinline]] void appendLong(std::string_view field) {
        if (capacity_ - used_ < field.size() || fields_ == endsCapacity_ || !data_) reserveFor(field.size());
        copyBytes(data_.get() + used_, field.data(), field.size());
        used_ += field.size();
        ends_[fields_++] = used_;
    }
    // Room for `more` bytes of text and moreFields more fields. The text buffer is made with the first
    // field, even an empty one, so that no field's text starts at a null pointer.
    [[gnu::noinline]] void reserveFor(std::size_t more, std::size_t moreFields = 1) {
        if (capacity_ - used_ < more || !data_) {
            // Four times over: a wide file's records hold hundreds of kilobytes, and each step
            // is a copy into fresh memory.
            std::size_t capacity = capacity_ ? capacity_ * 4 : 1024;
            while (capacity - used_ < more) capacity *= 4;
            std::unique_ptr<char[]> bigger(new char[capacity + kReadSlack]);
            if (used_) std::memcpy(bigger.get(), data_.get(), used_);
            data_ = std::move(bigger);
            capacity_ = capacity;
        }
        if (endsCapacity_ - fields_ < moreFields) {
            std::size_t capacity = endsCapacity_ ? endsCapacity_ * 2 : 64;
            while (capacity - fields_ < moreFields) capacity *= 2;
            std::unique_ptr<std::size_t[]> bigger(new std::size_t[capacity]);
            if (fields_) std::memcpy(bigger.get(), ends_.get(), fields_ * sizeof(std::size_t));
            ends_ = std::move(bigger);
            endsCapacity_ = capacity;
        }
    }

    std::unique_ptr<char[]> data_;
    std::size_t used_ = 0, capacity_ = 0;
    std::unique_ptr<std::size_t[]> ends_;
    std::size_t fields_ = 0, endsCapacity_ = 0;
};

} // namespace fcdb
