// The resource registry and the script built-ins that sit on it: finding and loading loose files
// and archive members, reading a large member stored and deflated beside zlib's own inflate and
// `unzip -p` of the same member, and a few string built-ins called from script.
//
// The disc is a scratch tree made at start-up; the archives are made by the `zip` command
// (bench/resources/packages.txt). Without zip the archive benchmarks are skipped.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "console/console.h"
#include "core/res/resManager.h"
#include "core/stream.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Measures resource lookup, loading and bulk reading, with zlib and the unzip command as
// yardsticks, then script execution and string built-ins. The first call of disc() writes the
// scratch tree, makes the archives and brings up the resource manager and the console; later calls
// share that one instance until the process exits. The helpers findAll, loadAll, readWhole,
// unzipPipe and stringBuiltin hold the timed loops, and the BM_ functions mostly pick their input.
// Archive benchmarks pass through needZip first.
constexpr int kSmallFiles = 500;
// Also the byte count that loadAll reports per load, so the small files must be written at exactly
// this size.
constexpr size_t kSmallSize = 4096;
// 4,194,304 bytes, which readWhole takes in 64 reads of 65,536.
constexpr size_t kBigSize = 4 << 20;

struct TextResource : ResourceInstance {
    std::string bytes;
};

// Creator for ".txt" resources: sizes the string from the stream and fills it in one read. A
// failed read frees the instance and returns null, which loadAll reports as a failed load.
ResourceInstance* constructText(Stream& stream) {
    auto* res = new TextResource;
    res->bytes.resize(stream.getStreamSize());
    // The empty test comes first, so a file of no bytes gives a valid, empty resource and not a
    // failure.
    if (!res->bytes.empty() && !stream.read(U32(res->bytes.size()), res->bytes.data())) {
        delete res;
        return nullptr;
    }
    return res;
}

// Text that compresses about as well as script and mission files do.
std::string sampleText(size_t size, U32 seed) {
    // The 20 entries must match the modulo below; a larger modulo would index past the end.
    static const char* const words[] = {"pawn",    "knight",   "bishop", "rook", "queen", "king", "%board",
                                        "$Pref::", "function", "return", "if",   "else",  "(",    ")",
                                        "{",       "}",        ";",      "\n",   "e4",    "0"};
    std::string out;
    // The last word can overshoot by at most 8 characters ("function" and a space added at size -
    // 1), so 16 spare bytes avoid a reallocation.
    out.reserve(size + 16);
    U32 x = seed;
    while (out.size() < size) {
        // A linear congruential step that wraps at 32 bits: the same seed gives the same text on
        // every run.
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the word is picked from
        // the upper 16.
        out += words[(x >> 16) % 20];
        out += ' ';
    }
    // Cuts the overshoot, perhaps in the middle of a word, to give exactly the requested size.
    out.resize(size);
    return out;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before zip or the resource manager can read it.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// A script of 100 small functions and a loop that calls them: about 6 KB of source.
std::string moveScript() {
    std::string out;
    for (int i = 0; i < 100; i++) {
        out += "function benchMove" + std::to_string(i) + "(%from, %to) {\n";
        // For "0 1" and "7 0" the difference is 0 - 7 = -7, made positive as 7.
        out += "    %d = getWord(%from, 0) - getWord(%to, 0);\n    if (%d < 0) %d = -%d;\n";
        // With the same arguments the joined text "0 17 0" has 6 characters, so the function
        // returns "7 6".
        out += "    return %d SPC strlen(%from @ %to);\n}\n";
    }
    // Just one of the 100 functions is called, so the other 99 add only the cost of defining them.
    // $benchTotal is global and keeps growing from one exec to the next.
    out += "function benchMoves() { for (%i = 0; %i < 100; %i++) $benchTotal += benchMove42(%i SPC 1, 7 SPC %i); }\n";
    out += "benchMoves();\n";
    return out;
}

// Owns the scratch tree and the resource manager that reads it. The constructor finishes all files
// and archives before it mounts the directory; the destructor goes the other way round.
struct Disc {
    std::filesystem::path root;
    // Ends up true only if zip was found and all three archives were made.
    bool haveZip = false;
    bool haveUnzip = false;
    std::string big;
    // Member names start with the archive's base name: packed/m007.txt inside pack.zip is asked
    // for as pack/packed/m007.txt.
    std::vector<std::string> looseNames, memberNames, missingNames;

    Disc() {
        // The process id keeps runs at the same time apart; the removal below clears what an
        // earlier process with the same id may have left.
        root = std::filesystem::temp_directory_path() / ("brask-resbench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        for (int i = 0; i < kSmallFiles; i++) {
            char name[64];
            std::snprintf(name, sizeof(name), "loose/f%03d.txt", i);
            writeFile(root / name, sampleText(kSmallSize, U32(i)));
            looseNames.push_back(name);
            std::snprintf(name, sizeof(name), "src/packed/m%03d.txt", i);
            // Same seed as the loose file of this number, so loose and archive loads handle
            // identical text.
            writeFile(root / name, sampleText(kSmallSize, U32(i)));
            std::snprintf(name, sizeof(name), "pack/packed/m%03d.txt", i);
            memberNames.push_back(name);
            // These files are never written, although the loose directory itself exists.
            std::snprintf(name, sizeof(name), "loose/none%03d.txt", i);
            missingNames.push_back(name);
        }
        big = sampleText(kBigSize, 99);
        writeFile(root / "src/big/data.txt", big);
        writeFile(root / "big/data.txt", big);
        writeFile(root / "scripts/moves.cs", moveScript());
        haveZip = std::system("command -v zip >/dev/null 2>&1") == 0;
        haveUnzip = std::system("command -v unzip >/dev/null 2>&1") == 0;
        if (haveZip) {
            // Running zip inside src makes member names start at packed/ or big/, while ../ puts
            // the archives in the root beside the loose files. The quotes keep a path with spaces
            // in one piece.
            std::string in = "cd '" + (root / "src").string() + "' && ";
            // The chain stops at the first failure and leaves haveZip false. The first archive
            // holds the 500 small files, -0 stores the big text uncompressed, and the last command
            // deflates it.
            haveZip = std::system((in + "zip -q -X -r ../pack.zip packed").c_str()) == 0 &&
                      std::system((in + "zip -q -X -0 ../stored.zip big/data.txt").c_str()) == 0 &&
                      std::system((in + "zip -q -X ../deflated.zip big/data.txt").c_str()) == 0;
        }
        _StringTable::create();
        DVDHostMount(root.c_str());
        ResManager::create();
        // Ties .txt files to constructText; without it loadAll would have no creator to build an
        // instance.
        ResourceManager->registerExtension(".txt", constructText);
        ResourceManager->searchPath("/");
        Con::init();
    }
    // The manager goes before the files it reads. The error_code overload keeps a failed removal
    // from throwing out of a destructor.
    ~Disc() {
        ResManager::destroy();
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
};

Disc& disc() {
    static Disc instance;
    return instance;
}

// On false the benchmark is already marked as skipped, so the caller only has to return.
bool needZip(benchmark::State& state) {
    if (disc().haveZip)
        return true;
    state.SkipWithError("zip is not installed (bash scripts/deps.sh bench/resources/packages.txt)");
    return false;
}

// Walks the names in order and wraps at the end, so each lookup asks for a different name than the
// one before. The list must not be empty, because its size is the divisor.
void findAll(benchmark::State& state, const std::vector<std::string>& names) {
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ResourceManager->find(names[i].c_str()));
        i = (i + 1) % names.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FindLooseFile(benchmark::State& state) {
    findAll(state, disc().looseNames);
}
BENCHMARK(BM_FindLooseFile);

void BM_FindArchiveMember(benchmark::State& state) {
    if (needZip(state))
        findAll(state, disc().memberNames);
}
BENCHMARK(BM_FindArchiveMember);

// A name that is in no directory the registry knows: looked for on the disc every time.
void BM_FindMissingFile(benchmark::State& state) {
    findAll(state, disc().missingNames);
}
BENCHMARK(BM_FindMissingFile);

// A full load cycle of a 4 KB file: find, read through its creator, unlock, purge.
void loadAll(benchmark::State& state, const std::vector<std::string>& names) {
    size_t i = 0;
    for (auto _ : state) {
        ResourceObject* entry = ResourceManager->load(names[i].c_str());
        // A null entry means the name gave nothing; a null instance means there is an entry but no
        // object was built from it.
        if (!entry || !entry->instance) {
            state.SkipWithError("load failed");
            break;
        }
        ResourceManager->unlock(entry);
        // Unlock comes first so that the purge can drop the instance. Without both, a later round
        // over the 500 names could be answered from memory and not from the file.
        ResourceManager->purge();
        i = (i + 1) % names.size();
    }
    state.SetItemsProcessed(state.iterations());
    // Counts the unpacked size, for archive members as well, so the rates of loose and packed
    // files compare directly.
    state.SetBytesProcessed(S64(state.iterations()) * S64(kSmallSize));
}

void BM_LoadLooseFile(benchmark::State& state) {
    loadAll(state, disc().looseNames);
}
BENCHMARK(BM_LoadLooseFile);

void BM_LoadArchiveMember(benchmark::State& state) {
    if (needZip(state))
        loadAll(state, disc().memberNames);
}
BENCHMARK(BM_LoadArchiveMember);

// The 4 MB text read whole through a resource stream in 64 KB reads.
void readWhole(benchmark::State& state, const char* name) {
    // Looked up once outside the loop: the timing covers opening, reading and closing, not the
    // search.
    ResourceObject* entry = ResourceManager->find(name);
    if (!entry) {
        state.SkipWithError("not found");
        return;
    }
    std::vector<char> chunk(65536);
    for (auto _ : state) {
        Stream* stream = ResourceManager->openStream(entry);
        bool ok = stream != nullptr;
        // Stops at the first failed read. The min() would shorten the last read if the chunk size
        // did not divide the total.
        for (size_t at = 0; ok && at < kBigSize; at += chunk.size())
            ok = stream->read(U32(std::min(chunk.size(), kBigSize - at)), chunk.data());
        // Closed before the result is checked, so a failed read does not leave the stream open.
        if (stream)
            ResourceManager->closeStream(stream);
        if (!ok) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(chunk.data());
    }
    state.SetBytesProcessed(S64(state.iterations()) * S64(kBigSize));
}

void BM_ReadLooseBig(benchmark::State& state) {
    readWhole(state, "big/data.txt");
}
BENCHMARK(BM_ReadLooseBig)->Unit(benchmark::kMillisecond);

void BM_ReadStoredMember(benchmark::State& state) {
    if (needZip(state))
        readWhole(state, "stored/big/data.txt");
}
BENCHMARK(BM_ReadStoredMember)->Unit(benchmark::kMillisecond);

void BM_ReadDeflatedMember(benchmark::State& state) {
    if (needZip(state))
        readWhole(state, "deflated/big/data.txt");
}
BENCHMARK(BM_ReadDeflatedMember)->Unit(benchmark::kMillisecond);

// zlib's raw inflate of the same text, deflated in memory at the default level: the floor for
// reading a deflated member.
void BM_ZlibInflateReference(benchmark::State& state) {
    const std::string& text = disc().big;
    z_stream z{};
    // Negative window bits select raw deflate without zlib's header and checksum, the form in
    // which zip holds its members; inflateInit2 must be given the same value.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete.
    std::vector<Bytef> packed(deflateBound(&z, uLong(text.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = packed.data();
    z.avail_out = uInt(packed.size());
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    std::vector<Bytef> out(kBigSize);
    for (auto _ : state) {
        // A new inflate state each time, so its set-up and release are timed too.
        z_stream in{};
        inflateInit2(&in, -15);
        in.next_in = packed.data();
        in.avail_in = uInt(packed.size());
        in.next_out = out.data();
        in.avail_out = uInt(out.size());
        int result = inflate(&in, Z_FINISH);
        inflateEnd(&in);
        // Z_STREAM_END comes only when the whole stream was decoded and fitted the buffer;
        // anything else counts as a failure.
        if (result != Z_STREAM_END) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(S64(state.iterations()) * S64(kBigSize));
}
BENCHMARK(BM_ZlibInflateReference)->Unit(benchmark::kMillisecond);

// `unzip -p` of the same member into a pipe, process start included.
void unzipPipe(benchmark::State& state, const char* archive) {
    if (!needZip(state))
        return;
    if (!disc().haveUnzip) {
        state.SkipWithError("unzip is not installed");
        return;
    }
    std::string command = "unzip -p '" + (disc().root / archive).string() + "' big/data.txt";
    std::vector<char> chunk(65536);
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        size_t total = 0, n;
        while (pipe && (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
            total += n;
        // A null pipe short-circuits the test, so pclose is not called on it. Otherwise both the
        // exit status and the byte total must be right.
        if (!pipe || pclose(pipe) != 0 || total != kBigSize) {
            state.SkipWithError("unzip failed");
            break;
        }
    }
    state.SetBytesProcessed(S64(state.iterations()) * S64(kBigSize));
}

void BM_UnzipPipeStored(benchmark::State& state) {
    unzipPipe(state, "stored.zip");
}
// The work happens in a child process, outside this process's CPU time, so wall time is what
// counts.
BENCHMARK(BM_UnzipPipeStored)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnzipPipeDeflated(benchmark::State& state) {
    unzipPipe(state, "deflated.zip");
}
BENCHMARK(BM_UnzipPipeDeflated)->Unit(benchmark::kMillisecond)->UseRealTime();

// exec of the 6 KB script: compiled and run from its text every time, and loaded from the compiled
// file that the first exec wrote into the write directory.
void BM_ExecFromText(benchmark::State& state) {
    disc();
    // Makes exec compile from the text; the flag is put back after the loop because
    // BM_ExecCompiledFile relies on compiled files being used.
    Con::setBoolVariable("$Scripts::ignoreDSOs", true);
    for (auto _ : state)
        benchmark::DoNotOptimize(Con::evaluate("exec(\"scripts/moves.cs\");"));
    Con::setBoolVariable("$Scripts::ignoreDSOs", false);
}
BENCHMARK(BM_ExecFromText)->Unit(benchmark::kMicrosecond);

void BM_ExecCompiledFile(benchmark::State& state) {
    // A sibling of the scratch root, so the compiled file stays outside the mounted tree.
    std::filesystem::path write = disc().root.string() + "-write";
    std::filesystem::create_directories(write);
    hostConfig().writeDir = write.string();
    // An untimed first exec writes the compiled file that the timed ones load.
    Con::evaluate("exec(\"scripts/moves.cs\");");
    // There is no return here: once an error is set the loop runs no iterations, and the clean-up
    // below still takes place.
    if (!std::filesystem::exists(write / "scripts/moves.cs.dso"))
        state.SkipWithError("no compiled file was written");
    for (auto _ : state)
        benchmark::DoNotOptimize(Con::evaluate("exec(\"scripts/moves.cs\");"));
    hostConfig().writeDir.clear();
    std::error_code error;
    std::filesystem::remove_all(write, error);
}
BENCHMARK(BM_ExecCompiledFile)->Unit(benchmark::kMicrosecond);

// String built-ins called 1,000 times from a script loop; items are built-in calls.
const char* const kStringScripts[] = {
    // Baseline: the loop with the cheapest built-in.
    R"(function benchStrlen(%s) { for (%i = 0; %i < 1000; %i++) %n += strlen(%s); return %n; })",
    R"(function benchGetWord(%s) { for (%i = 0; %i < 1000; %i++) %n += strlen(getWord(%s, %i % 20)); return %n; })",
    R"(function benchGetField(%s) { for (%i = 0; %i < 1000; %i++) %n += strlen(getField(%s, %i % 4)); return %n; })",
    R"(function benchStrreplace(%s) { for (%i = 0; %i < 1000; %i++) %r = strreplace(%s, "knight", "N"); return %r; })",
    R"(function benchStrpos(%s) { for (%i = 0; %i < 1000; %i++) %n += strpos(%s, "queen", %i % 10); return %n; })",
    R"(function benchGetSubStr(%s) { for (%i = 0; %i < 1000; %i++) %r = getSubStr(%s, %i % 50, 20); return %r; })",
};

void stringBuiltin(benchmark::State& state, const char* function) {
    // Shared by all the string benchmarks, so the script functions are defined once however often
    // the library calls in.
    static bool defined = false;
    if (!defined) {
        disc();
        for (const char* script : kStringScripts)
            Con::evaluate(script);
        defined = true;
    }
    // The text fits the scripts' index ranges: 18 piece names, e4 and e5 fill word indices 0 to
    // 19, and the tabs make four fields. The first "queen" is at offset 24, past every strpos
    // start of 0 to 9.
    const char* argv[] = {function, "pawn knight bishop rook queen king pawn knight bishop rook queen king "
                                    "pawn knight bishop rook queen king e4 e5\tsecond field\tthird\tfourth"};
    for (auto _ : state)
        benchmark::DoNotOptimize(Con::execute(2, argv));
    // One execute runs 1,000 loop rounds. In the getWord and getField scripts a round also holds a
    // strlen, whose cost BM_ScriptStrlen shows alone.
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_ScriptStrlen(benchmark::State& state) {
    stringBuiltin(state, "benchStrlen");
}
BENCHMARK(BM_ScriptStrlen);
void BM_ScriptGetWord(benchmark::State& state) {
    stringBuiltin(state, "benchGetWord");
}
BENCHMARK(BM_ScriptGetWord);
void BM_ScriptGetField(benchmark::State& state) {
    stringBuiltin(state, "benchGetField");
}
BENCHMARK(BM_ScriptGetField);
void BM_ScriptStrreplace(benchmark::State& state) {
    stringBuiltin(state, "benchStrreplace");
}
BENCHMARK(BM_ScriptStrreplace);
void BM_ScriptStrpos(benchmark::State& state) {
    stringBuiltin(state, "benchStrpos");
}
BENCHMARK(BM_ScriptStrpos);
void BM_ScriptGetSubStr(benchmark::State& state) {
    stringBuiltin(state, "benchGetSubStr");
}
BENCHMARK(BM_ScriptGetSubStr);

} // namespace

BENCHMARK_MAIN();
