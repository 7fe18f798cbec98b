#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>

#include "metadata/error.h"

namespace soravel {

// The default tanda cycle of a milonga evening.
inline const QStringList DEFAULT_CYCLE = {QStringLiteral("Tango"), QStringLiteral("Tango"),
                                          QStringLiteral("Vals"),  QStringLiteral("Tango"),
                                          QStringLiteral("Tango"), QStringLiteral("Milonga")};
// The longest name (DJ, venue, milonga, a cycle genre) the settings keep; longer text is not a
// name and would only cost the display its fitting time.
inline constexpr qsizetype MAX_NAME_LENGTH = 256;
// Tracks per tanda when the cycle gives no number for a position.
inline constexpr int DEFAULT_MAX_TRACKS = 3;

// A configuration file that cannot be read (not TOML, or a required value missing).
class ConfigError : public Error {
public:
    using Error::Error;
};

struct DisplayConfig {
    int x = 0;
    int y = 0;
    int width = 1280;
    int height = 720;
    bool always_on_top = true;
    int track_zoom = 75;
    int msg_transparency = 20;
    QString orchestra_images_dir;
    int bg_opacity = 100;
    QString artwork_source = QStringLiteral("orchestra_track");

    friend bool operator==(const DisplayConfig&, const DisplayConfig&) = default;
};

// Pane rectangle as fractions of the display canvas.
struct PaneLayout {
    double x = 0.0;
    double y = 0.0;
    double w = 1.0;
    double h = 0.25;
    bool visible = true;

    friend bool operator==(const PaneLayout&, const PaneLayout&) = default;
};

struct LayoutConfig {
    PaneLayout clock{0.0, 0.0, 0.1125, 0.2, true};
    PaneLayout carousel{0.0, 0.0, 1.0, 0.2, true};
    PaneLayout track{0.0, 0.2, 1.0, 0.8, true};
    PaneLayout dj_name{0.0, 0.93, 1.0, 0.07, true};
    PaneLayout artwork{0.0, 0.2, 1.0, 0.8, true};

    friend bool operator==(const LayoutConfig&, const LayoutConfig&) = default;
};

struct TandaConfig {
    QStringList cycle = DEFAULT_CYCLE;
    QList<int> cycle_max;
    QString closing_message = QStringLiteral("Thank you");

    // Length of the tanda at a cycle position.
    int max_for(int position) const;

    friend bool operator==(const TandaConfig&, const TandaConfig&) = default;
};

struct TraktorListenerConfig {
    QString mode = QStringLiteral("broadcast");
    QString file_path;
    int broadcast_port = 8000;
    QString metadata_path;
    QString metadata_source = QStringLiteral("nml");
    // The password the DJ software's broadcast must send; DJ software presets Icecast's "hackme".
    QString source_password = QStringLiteral("hackme");

    friend bool operator==(const TraktorListenerConfig&, const TraktorListenerConfig&) = default;
};

struct VirtualDJListenerConfig {
    QString mode = QStringLiteral("file");
    QString file_path;
    QString http_url = QStringLiteral("http://127.0.0.1:8085/nowplaying");

    friend bool operator==(const VirtualDJListenerConfig&,
                           const VirtualDJListenerConfig&) = default;
};

struct ListenersConfig {
    QString active = QStringLiteral("auto");
    TraktorListenerConfig traktor;
    VirtualDJListenerConfig virtualdj;

    friend bool operator==(const ListenersConfig&, const ListenersConfig&) = default;
};

struct ResolverConfig {
    int min_score = 68;
    friend bool operator==(const ResolverConfig&, const ResolverConfig&) = default;
};

struct DatabaseConfig {
    QString path; // empty: the shipped recordings store
    friend bool operator==(const DatabaseConfig&, const DatabaseConfig&) = default;
};

struct TraditionalConfig {
    bool cumparsita_as_closing = true;
    bool cortinas_as_separators = false;
    friend bool operator==(const TraditionalConfig&, const TraditionalConfig&) = default;
};

struct LearningConfig {
    bool enabled = true;
    friend bool operator==(const LearningConfig&, const LearningConfig&) = default;
};

// A plain, case-sensitive replacement applied to titles and orchestras before display.
struct TextRule {
    QString find;
    QString replace;
    bool enabled = true;
    friend bool operator==(const TextRule&, const TextRule&) = default;
};

struct TransformConfig {
    QList<TextRule> rules;
    friend bool operator==(const TransformConfig&, const TransformConfig&) = default;
};

struct SessionConfig {
    QString log_dir;
    QString sessions_subdir = QStringLiteral("sessions");
    friend bool operator==(const SessionConfig&, const SessionConfig&) = default;
};

// Where installed DJ applications keep their user data; the real folders unless a test says
// otherwise.
struct DjAppFolders {
    QString home;     // the user's home folder
    QString app_data; // the per-user application-data folder (VirtualDJ keeps its data beneath it)

    static DjAppFolders system();
};

// What reading config.toml found. The log is not running yet when the file is read, so the
// loader collects what it has to say and start-up writes it to the log, and shows the DJ a failure.
struct ConfigLoadReport {
    QStringList warnings; // values that kept their default, texts that were cut
    QString failure;      // why the file could not be read; empty when it was read
    QString kept_copy;    // where the unreadable file was kept (config.toml.bad); empty if nowhere
};

// Every setting of the application. Loaded once, shared by reference, written back whole on save.
struct Config {
    QString dj_name;
    QString venue;
    QString milonga_name;
    QString language = QStringLiteral("system");
    bool show_credits = true;
    bool debug_logging = false;
    QString filter_pattern_mode = QStringLiteral("glob");

    DisplayConfig display;
    LayoutConfig layout;
    TandaConfig tanda;
    ListenersConfig listeners;
    ResolverConfig resolver;
    DatabaseConfig database;
    TraditionalConfig traditional;
    LearningConfig learning;
    TransformConfig transform;
    QVariantMap presets; // free-form tables, kept as read
    SessionConfig session;
    std::map<QString, QList<int>> splitters;
    std::map<QString, QList<int>> windows;

    // How save() treats the file it replaces. Not a setting: it never makes two configurations
    // differ and is not written.
    struct FileGuard {
        // The file could not be read and no copy of it could be kept: never overwrite it.
        bool keep_file = false;
        // Hash of the file as read, when it was read with warnings: replacing exactly that file
        // keeps it as config.toml.bak first, whichever copy of the tree saves.
        QByteArray warned_file_hash;
        friend bool operator==(const FileGuard&, const FileGuard&) { return true; }
    };
    FileGuard file_guard;

    friend bool operator==(const Config&, const Config&) = default;

    // Path of config.toml in the per-user configuration folder.
    static QString path();
    // No configuration file exists yet.
    static bool is_first_run();
    // Reads config.toml (defaults when it does not exist); never writes. Throws ConfigError when
    // the file cannot be read or is not TOML. Warnings go to `warnings`, or to the log without.
    static Config load(QStringList* warnings = nullptr);
    // Like load(), but a file that cannot be read is kept as config.toml.bad and defaults are
    // used, so a damaged file never stops the application; when no copy can be kept, the file is
    // never overwritten in this run. Nothing is logged: `report` says what happened.
    static Config load_or_recover(ConfigLoadReport& report);

    // Builds the tree from TOML text; throws ConfigError when the text is not TOML. A value of
    // the wrong kind keeps its default alone; texts longer than a setting can use are cut. Each
    // such case adds a line to `warnings`, or is logged when none is given.
    static Config from_toml(const QString& text, QStringList* warnings = nullptr);
    // The whole tree as TOML text, keys in their documented order.
    QString to_toml() const;

    // Writes the whole tree to config.toml atomically, creating the folder when missing. Nothing
    // is written when the file already holds exactly this text. Throws ConfigError when the file
    // cannot be written (the old file then stays) or must be kept (see FileGuard).
    void save() const;

    // The recordings store to open.
    QString db_path() const;
};

// What the DJ reads when config.toml could not be read: the file, why, that the defaults are in
// use, and where the file was kept (or that it is left untouched when it could not be kept).
QString describe_config_failure(const ConfigLoadReport& report);

// Keys of the DJ applications that look installed: "traktor" before "virtualdj".
QStringList detect_dj_apps(const DjAppFolders& folders = DjAppFolders::system());

// VirtualDJ's now-playing file, or empty when none exists.
QString detect_virtualdj_nowplaying(const DjAppFolders& folders = DjAppFolders::system());

} // namespace soravel
