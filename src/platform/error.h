#pragma once

#include <QString>
#include <QDebug>

#include <utility>
#include <variant>

// An error value: where it came from, a code, and a message (Chinese where the user sees it).
struct Error {
    QString domain;
    int code = 0;
    QString message;

    friend bool operator==(const Error &, const Error &) = default;
};

inline QDebug operator<<(QDebug d, const Error &e)
{
    QDebugStateSaver saver(d);
    d.nospace() << "Error(" << e.domain << ", " << e.code << ", " << e.message << ')';
    return d;
}

// A value or an error, in the manner of std::expected (not available in GCC 12).
template <typename T>
class Result {
public:
    Result(const T &value) : m_data(std::in_place_index<0>, value) {}
    Result(T &&value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(const Error &error) : m_data(std::in_place_index<1>, error) {}
    Result(Error &&error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return m_data.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    const T &value() const & { return std::get<0>(m_data); }
    T &value() & { return std::get<0>(m_data); }
    T &&value() && { return std::get<0>(std::move(m_data)); }
    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }

    const Error &error() const { return std::get<1>(m_data); }

    T valueOr(T fallback) const { return hasValue() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> m_data;
};

// Success without a value, or an error.
template <>
class Result<void> {
public:
    Result() = default;
    Result(const Error &error) : m_error(error), m_failed(true) {}

    bool hasValue() const { return !m_failed; }
    explicit operator bool() const { return hasValue(); }
    const Error &error() const { return m_error; }

private:
    Error m_error;
    bool m_failed = false;
};

using Status = Result<void>;
