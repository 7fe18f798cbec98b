/*
 * Collects field values in a private Record through chained setters and passes it to make_record
 * when a finished record is wanted. The setters may be called in any order, and a later call for
 * the same field overwrites the earlier one.
 */
#pragma once

#include "metadata/records.h"

#include <QString>
#include <QStringList>

// Recordings for tests, written field by field:
//   recording(1, u"Poema"_s).orchestra(u"Canaro"_s).year(1935)
// converts to a Record with its normalized fields derived like the store's.
class RecordBuilder {
public:
    RecordBuilder(qint64 id, const QString& title)
    {
        m_record.id = id;
        m_record.title = title;
    }

    RecordBuilder& orchestra(const QString& v) { return set(&Record::orchestra, v); }
    RecordBuilder& singers(const QStringList& v) { return set(&Record::singers, v); }
    RecordBuilder& genre(const QString& v) { return set(&Record::genre, v); }
    RecordBuilder& sub_genre(const QString& v) { return set(&Record::sub_genre, v); }
    RecordBuilder& year(int v) { return set(&Record::year, std::optional<int>(v)); }
    RecordBuilder& date(const QString& v) { return set(&Record::date, v); }
    RecordBuilder& duration_s(int v) { return set(&Record::duration_s, std::optional<int>(v)); }
    RecordBuilder& title_norm(const QString& v) { return set(&Record::title_norm, v); }
    RecordBuilder& orch_norm(const QString& v) { return set(&Record::orch_norm, v); }
    RecordBuilder& alt_title_norm(const QString& v) { return set(&Record::alt_title_norm, v); }

    // The return type is written in full because the alias Record is declared further down. The
    // builder is left unchanged, so it can be built again.
    soravel::metadata::Record build() const { return soravel::metadata::make_record(m_record); }
    // Implicit on purpose of use: a chain can stand where a Record is expected, but auto would
    // deduce a RecordBuilder.
    operator soravel::metadata::Record() const { return build(); }

private:
    using Record = soravel::metadata::Record;

    // Returns this same object, so a reference kept from a chain on a temporary dangles after the
    // statement.
    template <typename T, typename V> RecordBuilder& set(T Record::*field, const V& v)
    {
        m_record.*field = v;
        return *this;
    }

    Record m_record;
};

inline RecordBuilder recording(qint64 id, const QString& title)
{
    return RecordBuilder(id, title);
}
