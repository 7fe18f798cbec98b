#pragma once

#include "soravel/config.h"
#include "soravel/resolver.h"

#include "store_fixture.h"
#include "test_files.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// A loaded resolver on three recordings, their lexicons and an empty exception table, all in
// `dir`, with no DJ application to find: for widget tests that resolve end to end. The caller
// points the per-user folders at a scratch folder first.
inline std::unique_ptr<soravel::MetadataResolver> make_small_resolver(const QDir& dir,
                                                                      soravel::Config& config)
{
    static const StoreRow rows[] = {
        {1, "Poema", "Francisco Canaro", R"(["Roberto Maida"])", "tango", "Tango", "1935-10-12",
         1935, "3:05"},
        {2, "Flor Modelo", "Orquesta Ejemplo", "[]", "vals", "Vals", "1941-05-02", 1941, "2:50"},
        {3, "Nada", "Carlos Di Sarli", R"(["Alberto Podestá"])", "tango", "", "", 1944, "3:01"},
    };
    const QString store = dir.filePath(QStringLiteral("recordings.db"));
    write_store(store, rows);
    const QString src = dir.filePath(QStringLiteral("source"));
    write_file(src + QStringLiteral("/title.csv"), "title\nPoema\nFlor Modelo\nNada\n");
    write_file(src + QStringLiteral("/orchestra.csv"),
               "orchestra\nFrancisco Canaro\nOrquesta Ejemplo\nCarlos Di Sarli\n");
    write_file(src + QStringLiteral("/singer.csv"), "singer\nRoberto Maida\nAlberto Podestá\n");
    write_file(src + QStringLiteral("/exceptions.csv"), "title;artist;action;payload\n");
    config.database.path = store;
    auto resolver = std::make_unique<soravel::MetadataResolver>(config);
    resolver->set_source_dir(src);
    resolver->set_dj_app_folders(
        {dir.filePath(QStringLiteral("home")), dir.filePath(QStringLiteral("appdata"))});
    resolver->load();
    return resolver;
}

// The per-user folders in a scratch folder for the test's length, and the small resolver there,
// built on first use.
class SmallResolverFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("SORAVEL_DATA_DIR", m_dir.filePath(QStringLiteral("data")).toUtf8());
        qputenv("SORAVEL_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("SORAVEL_DATA_DIR");
        qunsetenv("SORAVEL_CONFIG_DIR");
    }

    soravel::MetadataResolver* resolver()
    {
        if (!m_resolver)
            m_resolver = make_small_resolver(QDir(m_dir.path()), m_config);
        return m_resolver.get();
    }

    QTemporaryDir m_dir;
    soravel::Config m_config;
    std::unique_ptr<soravel::MetadataResolver> m_resolver;
};
