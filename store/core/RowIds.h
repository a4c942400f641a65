#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <iterator>
#include <vector>

namespace store {

// Items copied as bytes, in one block that grows by realloc: past the allocator's
// mmap threshold a block is the system's own pages, and realloc moves them
// (mremap) where a vector would copy every item into new pages, each to be
// faulted in again. A set of 100,000 ids is 100 pages touched once, not 224.
template <typename T>
class GrowingArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GrowingArray() = default;
    ~GrowingArray() { std::free(items_); }
    GrowingArray(const GrowingArray& other) { *this = other; }
    GrowingArray(GrowingArray&& other) noexcept { swap(other); }
    GrowingArray& operator=(const GrowingArray& other)
    {
        if (this != &other) {
            size_ = 0;
            reserve(other.size_);
            if (other.size_)
                std::memcpy(items_, other.items_, other.size_ * sizeof(T));
            size_ = other.size_;
        }
        return *this;
    }
    GrowingArray& operator=(GrowingArray&& other) noexcept
    {
        GrowingArray gone;
        gone.swap(other);
        swap(gone);
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return items_; }
    const T& operator[](std::size_t i) const { return items_[i]; }
    void clear() { size_ = 0; }
    void release()
    {
        std::free(items_);
        items_ = nullptr;
        size_ = capacity_ = 0;
    }
    void reserve(std::size_t n)
    {
        if (n <= capacity_)
            return;
        T* grown = static_cast<T*>(std::realloc(items_, n * sizeof(T)));
        if (!grown)
            throw std::bad_alloc();
        items_ = grown;
        capacity_ = n;
    }
    void push_back(T item)
    {
        if (size_ == capacity_) [[unlikely]]
            reserve(std::max<std::size_t>(1024, capacity_ * 2));
        items_[size_++] = item;
    }
    // Takes out positions [first, last).
    void erase(std::size_t first, std::size_t last)
    {
        std::memmove(items_ + first, items_ + last, (size_ - last) * sizeof(T));
        size_ -= last - first;
    }

private:
    void swap(GrowingArray& other) noexcept
    {
        std::swap(items_, other.items_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    T* items_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// A row set's row ids in its order. A table's ids lie close together, so while all of
// them lie within 4 G of the lowest each is kept in four bytes, its distance from that
// base; an id outside that span turns the list into eight bytes each, for good. A set
// of a million histories keeps 4 MB, not 8, and reads the same ids.
class RowIds {
public:
    RowIds() = default;
    explicit RowIds(std::vector<qint64> ids) { assign(std::move(ids)); }

    void assign(std::vector<qint64> ids)
    {
        narrow_.release();
        wide_.clear();
        wide_.shrink_to_fit();
        isWide_ = false;
        base_ = 0;
        if (ids.empty())
            return;
        const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
        if (quint64(*high) - quint64(*low) > kSpan) {
            isWide_ = true;
            wide_ = std::move(ids);
            return;
        }
        base_ = *low;
        narrow_.reserve(ids.size());
        for (qint64 id : ids)
            narrow_.push_back(quint32(quint64(id) - quint64(base_)));
    }

    std::size_t size() const { return isWide_ ? wide_.size() : narrow_.size(); }
    bool empty() const { return size() == 0; }
    qint64 operator[](std::size_t i) const { return isWide_ ? wide_[i] : qint64(quint64(base_) + narrow_[i]); }

    // Room for n ids in all, at four bytes each while they fit.
    void reserve(std::size_t n)
    {
        if (isWide_)
            wide_.reserve(n);
        else
            narrow_.reserve(n);
    }

    // A first id within the first 4 G takes 0 as its base, so that a table's ids
    // stay four bytes each in whatever order they come (an index gives them in its
    // own); any other first id is its own base.
    void push_back(qint64 id)
    {
        if (!isWide_ && narrow_.empty())
            base_ = id >= 0 && quint64(id) <= kSpan ? 0 : id;
        if (!isWide_ && !fits(id))
            widen();
        if (isWide_)
            wide_.push_back(id);
        else
            narrow_.push_back(quint32(quint64(id) - quint64(base_)));
    }
    // Takes out positions [first, last).
    void erase(std::size_t first, std::size_t last)
    {
        if (isWide_)
            wide_.erase(wide_.begin() + std::ptrdiff_t(first), wide_.begin() + std::ptrdiff_t(last));
        else
            narrow_.erase(first, last);
    }
    std::vector<qint64> toVector() const { return std::vector<qint64>(begin(), end()); }

    // Puts the ids from position from on in ascending order by the sort given for
    // the storage in use (called with those items and their count): the four-byte
    // distances from the base order as the ids do.
    template <typename SortNarrow, typename SortWide>
    void sortWith(std::size_t from, SortNarrow sortNarrow, SortWide sortWide)
    {
        if (isWide_)
            sortWide(wide_.data() + from, wide_.size() - from);
        else
            sortNarrow(narrow_.data() + from, narrow_.size() - from);
    }

    // Reads the ids by position, for the standard algorithms.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = qint64;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = qint64;

        const_iterator() = default;
        const_iterator(const RowIds* ids, std::ptrdiff_t at) : ids_(ids), at_(at) {}
        qint64 operator*() const { return (*ids_)[std::size_t(at_)]; }
        qint64 operator[](difference_type n) const { return (*ids_)[std::size_t(at_ + n)]; }
        const_iterator& operator++() { ++at_; return *this; }
        const_iterator operator++(int) { const_iterator was = *this; ++at_; return was; }
        const_iterator& operator--() { --at_; return *this; }
        const_iterator operator--(int) { const_iterator was = *this; --at_; return was; }
        const_iterator& operator+=(difference_type n) { at_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { at_ -= n; return *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

    private:
        const RowIds* ids_ = nullptr;
        std::ptrdiff_t at_ = 0;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, std::ptrdiff_t(size())); }

    // Four bytes a row, or eight (for a test).
    bool isCompact() const { return !isWide_; }

private:
    static constexpr quint64 kSpan = 0xFFFFFFFFu;

    bool fits(qint64 id) const { return id >= base_ && quint64(id) - quint64(base_) <= kSpan; }
    void widen()
    {
        std::vector<qint64> ids = toVector();
        narrow_.release();
        wide_ = std::move(ids);
        isWide_ = true;
    }

    bool isWide_ = false;
    qint64 base_ = 0;
    GrowingArray<quint32> narrow_;
    std::vector<qint64> wide_;
};

} // namespace store
