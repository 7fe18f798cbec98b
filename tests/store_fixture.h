#pragma once

#include "metadata/store.h"

#include <QString>
#include <SQLiteCpp/SQLiteCpp.h>

#include <span>

// A hand-made recordings store for tests that resolve end to end.
struct StoreRow {
    qint64 id;
    const char* title;
    const char* orchestra;
    const char* singers; // JSON array
    const char* genre;
    const char* sub_genre;
    const char* date;
    int year;
    const char* length;
};

// Writes the rows into a new store with the shipped schema; the normalized columns are left empty
// so that loading derives them, as it does for any store.
inline void write_store(const QString& path, std::span<const StoreRow> rows)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    soravel::metadata::create_store_schema(db);
    SQLite::Statement insert(
        db, "INSERT INTO performances (id, title, title_normalized, orchestra, "
            "orchestra_normalized, singers, singers_normalized, genre, sub_genre, date, year, "
            "length, search_key) VALUES (?, ?, '', ?, '', ?, '', ?, ?, ?, ?, ?, ?)");
    for (const StoreRow& r : rows) {
        insert.reset();
        insert.bind(1, static_cast<int64_t>(r.id));
        insert.bind(2, r.title);
        insert.bind(3, r.orchestra);
        insert.bind(4, r.singers);
        insert.bind(5, r.genre);
        insert.bind(6, r.sub_genre);
        insert.bind(7, r.date);
        insert.bind(8, r.year);
        insert.bind(9, r.length);
        insert.bind(10, r.title);
        insert.exec();
    }
}
