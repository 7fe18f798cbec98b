// Reading the DJ applications' track databases at the size a long-time tango DJ's collection
// reaches (100,000 tracks, about 100 MB of collection.nml): time to build a reader, its peak
// memory, and the cost of one lookup.
#include "metadata/traktor/collection.h"
#include "metadata/virtualdj/database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <random>
#include <utility>
#include <vector>

using soravel::metadata::TraktorCollectionLookup;
using soravel::metadata::VirtualDjLookup;

namespace {

// write_collection() repeats this count as text in its ENTRIES attribute, so the two must change
// together. One track in a hundred is kept as a probe, which gives the lookup benchmark 1,000 of
// them.
constexpr int TRACKS = 100'000;

// Peak resident memory of this process so far, in MB (VmHWM of /proc/self/status).
double peak_rss_mb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    // A result of -1 means that the figure could not be read. The benchmarks start their maximum
    // at 0, so such a run reports a peak of 0 and not a negative size.
    if (!status.open(QIODevice::ReadOnly))
        return -1.0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // For a line such as "VmHWM: 204800 kB" the 6 characters of the label are cut, trimming
        // leaves "204800 kB", and the first word divided by 1024 gives 200 MB.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1.0;
}

// Lowers the peak to the current resident size, so that a measurement covers only what follows
// (the generation of the test file and earlier benchmarks do not count).
void reset_peak_rss()
{
#ifdef __GLIBC__
    // Memory freed by an earlier benchmark but still held by the allocator is not ours.
    malloc_trim(0);
#endif
    // Writing 5 here makes the Linux kernel set VmHWM back to the resident size of that moment,
    // which is why the heap is trimmed first. If the file cannot be opened the old peak stays and
    // later readings include it.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// One generated track in plain UTF-8, before XML escaping, so that a lookup can ask for it as a
// player would report it.
struct Track {
    QByteArray title;
    QByteArray artist; // as the collection writes it: "Surname, Given names"
    QByteArray artist_display;
};

// Filled once by generated() and then read by the benchmarks. The QTemporaryDir deletes its folder
// when this object is destroyed at exit; with SORAVEL_BENCH_DATA set it still exists but receives
// no files.
struct Generated {
    QTemporaryDir dir;
    QString folder; // the temporary folder, or SORAVEL_BENCH_DATA to keep the files
    QString collection;
    QString database;
    qint64 collection_bytes = 0;
    qint64 database_bytes = 0;
    // Tracks 0, 100, 200 and so on of the collection; write_database() adds none.
    std::vector<Track> probes;
};

// Pairs of the form the collection stores and the form a lookup asks with. The writers escape the
// apostrophe and nothing else, so a name with an ampersand, an angle bracket or a double quote
// would break the XML.
const std::array<std::pair<const char*, const char*>, 24> ORCHESTRAS = {{
    {"Canaro, Francisco", "Francisco Canaro"},     {"D'Arienzo, Juan", "Juan D'Arienzo"},
    {"Di Sarli, Carlos", "Carlos Di Sarli"},       {"Troilo, Aníbal", "Aníbal Troilo"},
    {"Pugliese, Osvaldo", "Osvaldo Pugliese"},     {"Fresedo, Osvaldo", "Osvaldo Fresedo"},
    {"Biagi, Rodolfo", "Rodolfo Biagi"},           {"Calo, Miguel", "Miguel Calo"},
    {"De Angelis, Alfredo", "Alfredo De Angelis"}, {"D'Agostino, Ángel", "Ángel D'Agostino"},
    {"Tanturi, Ricardo", "Ricardo Tanturi"},       {"Laurenz, Pedro", "Pedro Laurenz"},
    {"Donato, Edgardo", "Edgardo Donato"},         {"Lomuto, Francisco", "Francisco Lomuto"},
    {"Rodriguez, Enrique", "Enrique Rodriguez"},   {"Demare, Lucio", "Lucio Demare"},
    {"Varela, Héctor", "Héctor Varela"},           {"Gobbi, Alfredo", "Alfredo Gobbi"},
    {"Firpo, Roberto", "Roberto Firpo"},           {"Malerba, Ricardo", "Ricardo Malerba"},
    {"Salgan, Horacio", "Horacio Salgan"},         {"Sassone, Florindo", "Florindo Sassone"},
    {"Maderna, Osmar", "Osmar Maderna"},           {"OTV", "OTV"},
}};

// These go into the XML unescaped, and make_title() capitalises a single byte, so a new word must
// begin with an ASCII letter and hold no XML special characters.
const std::array<const char*, 32> WORDS = {
    "poema",  "noche",  "corazón", "milonga", "vals",   "amor",     "barrio",   "recuerdo",
    "luna",   "tango",  "sueño",   "flor",    "alma",   "ausencia", "calle",    "puerto",
    "mañana", "farol",  "olvido",  "querer",  "pena",   "canción",  "silencio", "viejo",
    "pampa",  "gaucho", "negra",   "rosa",    "tiempo", "volver",   "adiós",    "lejos"};

const std::array<const char*, 4> GENRES = {"Tango", "Vals", "Milonga", "Cortina"};

// Joins two random words and a number: "Luna flor 27" for index 10,000, since 10,000 % 9,973 = 27.
// The number keeps repeats rare without ruling them out, as index 27 gets the same one and may
// draw the same words.
QByteArray make_title(std::mt19937& random, int index)
{
    std::uniform_int_distribution<std::size_t> word(0, WORDS.size() - 1);
    QByteArray title = WORDS[word(random)];
    // The cast matters because toupper() is undefined for most negative values, which a plain char
    // may hold.
    title[0] = char(std::toupper(static_cast<unsigned char>(title[0])));
    title += ' ';
    title += WORDS[word(random)];
    title += ' ';
    title += QByteArray::number(index % 9973);
    return title;
}

// Draws orchestra, title, year, length and audio id in that order for each track. write_database()
// goes on with the same generator, so an added or reordered draw here changes both files.
void write_collection(Generated& out, std::mt19937& random)
{
    QFile file(out.collection);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\">"
               "<HEAD COMPANY=\"www.native-instruments.com\" PROGRAM=\"Traktor\"></HEAD>\n"
               "<MUSICFOLDERS></MUSICFOLDERS>\n<COLLECTION ENTRIES=\"100000\">");
    std::uniform_int_distribution<std::size_t> orchestra(0, ORCHESTRAS.size() - 1);
    std::uniform_int_distribution<int> year(1927, 1959);
    std::uniform_int_distribution<int> seconds(120, 240);
    // Both ends are included: 0 to 63 covers the 64 characters of BASE64 and leaves out its
    // terminating null.
    std::uniform_int_distribution<int> letter(0, 63);
    static const char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    QByteArray chunk;
    for (int i = 0; i < TRACKS; ++i) {
        const auto& [artist, display] = ORCHESTRAS[orchestra(random)];
        const QByteArray title = make_title(random, i);
        if (i % 100 == 0)
            out.probes.push_back({title, artist, display});
        // Track 13 gets month 2 and day 14, for example "1942/2/14". Stopping at day 28 keeps the
        // date valid in every month.
        const QByteArray date = QByteArray::number(year(random)) + '/' +
                                QByteArray::number(1 + i % 12) + '/' +
                                QByteArray::number(1 + i % 28);
        const QByteArray length = QByteArray::number(seconds(random));
        // At 200 random characters per track these ids make up 20 MB of the file, bulk that a
        // reader has to get past.
        QByteArray audio_id(200, 'A');
        for (char& c : audio_id)
            c = BASE64[letter(random)];
        // XML allows a bare apostrophe between double quotes; written as an entity, it has to be
        // decoded by the reader before a name such as "D'Arienzo, Juan" can match.
        QByteArray artist_xml = artist;
        artist_xml.replace("'", "&apos;");

        chunk += "<ENTRY MODIFIED_DATE=\"2024/5/2\" MODIFIED_TIME=\"41233\" LOCK=\"1\" "
                 "LOCK_MODIFICATION_TIME=\"2023-10-15T09:58:35\" AUDIO_ID=\"" +
                 audio_id + "\" TITLE=\"" + title + "\" ARTIST=\"" + artist_xml +
                 "\"><LOCATION DIR=\"/:Users/:dj/:Music/:Tango/:" + artist_xml + "/:\" FILE=\"" +
                 title +
                 ".flac\" VOLUME=\"Macintosh HD\" VOLUMEID=\"Macintosh HD\"></LOCATION>\n"
                 "<ALBUM TRACK=\"" +
                 QByteArray::number(1 + i % 20) + "\" TITLE=\"" + artist_xml +
                 " - Grabaciones completas\"></ALBUM>\n"
                 "<MODIFICATION_INFO AUTHOR_TYPE=\"user\"></MODIFICATION_INFO>\n"
                 "<INFO BITRATE=\"1411000\" GENRE=\"" +
                 GENRES[std::size_t(i) % GENRES.size()] + "\" COMMENT=\"" + date +
                 "\" COVERARTID=\"059/1BXRENA13QCHFADF55SXAOJ3IERA\" KEY=\"8m\" "
                 "PLAYCOUNT=\"3\" PLAYTIME=\"" +
                 length + "\" PLAYTIME_FLOAT=\"" + length +
                 ".857143\" RANKING=\"204\" IMPORT_DATE=\"2018/8/29\" "
                 "LAST_PLAYED=\"2024/4/13\" RELEASE_DATE=\"" +
                 date +
                 "\" FLAGS=\"14\" FILESIZE=\"21084\"></INFO>\n"
                 "<TEMPO BPM=\"63.021400\" BPM_QUALITY=\"100.000000\"></TEMPO>\n"
                 "<LOUDNESS PEAK_DB=\"-0.403555\" PERCEIVED_DB=\"-1.250000\" "
                 "ANALYZED_DB=\"-1.203003\"></LOUDNESS>\n"
                 "<MUSICAL_KEY VALUE=\"21\"></MUSICAL_KEY>\n"
                 "<CUE_V2 NAME=\"AutoGrid\" DISPL_ORDER=\"0\" TYPE=\"4\" "
                 "START=\"55.387418\" LEN=\"0.000000\" REPEATS=\"-1\" "
                 "HOTCUE=\"0\"></CUE_V2>\n"
                 "</ENTRY>";
        // The limit is 1 MiB, so memory holds little more than one chunk instead of the whole
        // file.
        if (chunk.size() > (1 << 20)) {
            out.collection_bytes += file.write(chunk);
            chunk.clear();
        }
    }
    chunk += "</COLLECTION>\n<SETS ENTRIES=\"0\"></SETS>\n</NML>\n";
    out.collection_bytes += file.write(chunk);
}

// Picks its own orchestras and titles, so the two files do not describe the same tracks. The year
// goes into the comment text, as in "grabado 1942-05-12", while the Year attribute is the same
// non-numeric text in every song.
void write_database(Generated& out, std::mt19937& random)
{
    QFile file(out.database);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"8.5\">\n");
    std::uniform_int_distribution<std::size_t> orchestra(0, ORCHESTRAS.size() - 1);
    std::uniform_int_distribution<int> year(1927, 1959);
    std::uniform_int_distribution<int> seconds(120, 240);
    QByteArray chunk;
    for (int i = 0; i < TRACKS; ++i) {
        QByteArray artist = ORCHESTRAS[orchestra(random)].first;
        artist.replace("'", "&apos;");
        const QByteArray title = make_title(random, i);
        chunk += " <Song FilePath=\"/Users/dj/Music/Tango/" + title +
                 ".flac\" FileSize=\"21590016\">\n  <Tags Author=\"" + artist + "\" Title=\"" +
                 title + "\" Genre=\"" + GENRES[std::size_t(i) % GENRES.size()] +
                 "\" Album=\"Grabaciones completas\" Year=\"s/d\" Bpm=\"0.952381\" />\n"
                 "  <Infos SongLength=\"" +
                 QByteArray::number(seconds(random)) +
                 ".857143\" LastModified=\"1700000000\" FirstSeen=\"1690000000\" "
                 "Bitrate=\"1411\" />\n  <Comment>grabado " +
                 QByteArray::number(year(random)) + "-05-12</Comment>\n </Song>\n";
        if (chunk.size() > (1 << 20)) {
            out.database_bytes += file.write(chunk);
            chunk.clear();
        }
    }
    chunk += "</VirtualDJ_Database>\n";
    out.database_bytes += file.write(chunk);
}

// Written once per run: a hundred megabytes take a moment to produce. With SORAVEL_BENCH_DATA
// naming a folder the files are written there and kept, so that the command-line tools and
// xmllint can be timed on the very same bytes.
Generated& generated()
{
    // Must be declared before the flag below, whose initialiser fills it; both are initialised
    // once per process.
    static Generated data;
    static const bool written = [] {
        const QString keep = qEnvironmentVariable("SORAVEL_BENCH_DATA");
        data.folder = keep.isEmpty() ? data.dir.path() : keep;
        QDir().mkpath(data.folder);
        data.collection = data.folder + QStringLiteral("/collection.nml");
        data.database = data.folder + QStringLiteral("/database.xml");
        // The fixed seed repeats the data from run to run. The standard does not say how the
        // distributions turn random bits into numbers, so another standard library may produce
        // other files.
        std::mt19937 random(1942);
        write_collection(data, random);
        write_database(data, random);
        return true;
    }();
    Q_UNUSED(written);
    return data;
}

void BM_TraktorCollectionBuild(benchmark::State& state)
{
    // The first call writes both files, which has to happen before the timed loop.
    const Generated& data = generated();
    double peak = 0.0;
    qsizetype entries = 0;
    for (auto _ : state) {
        reset_peak_rss();
        const TraktorCollectionLookup reader(data.collection);
        entries = reader.entry_count();
        // Read while the reader is still alive; the highest value of all iterations is reported.
        peak = std::max(peak, peak_rss_mb());
    }
    state.SetBytesProcessed(state.iterations() * data.collection_bytes);
    state.counters["entries"] = double(entries);
    state.counters["file_mb"] = double(data.collection_bytes) / (1024.0 * 1024.0);
    state.counters["peak_rss_mb"] = peak;
}
BENCHMARK(BM_TraktorCollectionBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VirtualDjDatabaseBuild(benchmark::State& state)
{
    const Generated& data = generated();
    double peak = 0.0;
    qsizetype songs = 0;
    for (auto _ : state) {
        reset_peak_rss();
        const VirtualDjLookup reader(QStringList{data.database});
        songs = reader.song_count();
        peak = std::max(peak, peak_rss_mb());
    }
    state.SetBytesProcessed(state.iterations() * data.database_bytes);
    state.counters["songs"] = double(songs);
    state.counters["file_mb"] = double(data.database_bytes) / (1024.0 * 1024.0);
    state.counters["peak_rss_mb"] = peak;
}
BENCHMARK(BM_VirtualDjDatabaseBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TraktorCollectionLookup(benchmark::State& state)
{
    const Generated& data = generated();
    // The library calls this function for each argument and possibly again while it looks for an
    // iteration count; a static reader is built once for all these calls.
    static const TraktorCollectionLookup reader(data.collection);
    std::vector<std::pair<QString, QString>> probes;
    for (const Track& track : data.probes) {
        // Hits by title and artist (display form), and misses by an unknown title.
        probes.emplace_back(
            QString::fromUtf8(track.title),
            QString::fromUtf8(state.range(0) ? track.artist_display : QByteArray("Nobody")));
        // A miss differs in both parts: the artist is "Nobody" and the title gains a suffix that
        // no generated title has.
        if (!state.range(0))
            probes.back().first += QStringLiteral(" (remix)");
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [title, artist] = probes[i++ % probes.size()];
        benchmark::DoNotOptimize(reader.lookup(title, artist));
    }
    state.SetLabel(state.range(0) ? "hit" : "miss");
}
BENCHMARK(BM_TraktorCollectionLookup)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
