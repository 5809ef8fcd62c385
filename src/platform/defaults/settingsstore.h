#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The key-value settings store ("user defaults"): typed values per key, with a change signal
// per key. Writing always stores and notifies, even an equal value. A missing key reads as
// absent (the typed getters with a fallback return the fallback). Main thread only.
//
// Reading with another type than the one stored converts where the conversion is plain
// (integer <-> double <-> bool, number text -> number, number -> text); anything else reads as
// absent.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    enum class Type { String, Int, Double, Bool, Data, StringList, Json };
    Q_ENUM(Type)

    struct Entry {
        Type type = Type::String;
        QVariant value;   // QString, qint64, double, bool, QByteArray, QStringList or QJsonValue
    };

    using QObject::QObject;

    bool contains(const QString &key) const { return load(key).has_value(); }
    std::optional<Type> typeOf(const QString &key) const;

    std::optional<QString> string(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> real(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QStringList> stringList(const QString &key) const;
    std::optional<QJsonValue> json(const QString &key) const;

    QString string(const QString &key, const QString &fallback) const { return string(key).value_or(fallback); }
    qint64 integer(const QString &key, qint64 fallback) const { return integer(key).value_or(fallback); }
    double real(const QString &key, double fallback) const { return real(key).value_or(fallback); }
    bool boolean(const QString &key, bool fallback) const { return boolean(key).value_or(fallback); }

    void setString(const QString &key, const QString &value);
    void setInteger(const QString &key, qint64 value);
    void setReal(const QString &key, double value);
    void setBoolean(const QString &key, bool value);
    void setData(const QString &key, const QByteArray &value);
    void setStringList(const QString &key, const QStringList &value);
    void setJson(const QString &key, const QJsonValue &value);
    void remove(const QString &key);

    // The production store (SQLite file "settings.sqlite3" in the data folder).
    static SettingsStore *shared();

    // All stored keys, for diagnostics and tests.
    virtual QStringList keys() const = 0;

Q_SIGNALS:
    // Emitted after every write or removal of key.
    void changed(const QString &key);

protected:
    virtual std::optional<Entry> load(const QString &key) const = 0;
    virtual void store(const QString &key, const Entry &entry) = 0;
    virtual void erase(const QString &key) = 0;

private:
    void write(const QString &key, Type type, QVariant value);
};

// A store that lives in memory only: for tests.
class MemorySettingsStore final : public SettingsStore {
    Q_OBJECT
public:
    using SettingsStore::SettingsStore;
    QStringList keys() const override { return m_entries.keys(); }

protected:
    std::optional<Entry> load(const QString &key) const override;
    void store(const QString &key, const Entry &entry) override { m_entries.insert(key, entry); }
    void erase(const QString &key) override { m_entries.remove(key); }

private:
    QHash<QString, Entry> m_entries;
};
