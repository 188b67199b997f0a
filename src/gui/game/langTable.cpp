/*
 * Keeps the game's translated texts and finds them by number. A LangFile is a list of strings
 * whose index is the id, stored on disc as records of a four-byte length and the text. A LangTable
 * owns several of them and looks in the current language first, then in the default one; languages
 * with a path are read when activated and can be dropped when neither role needs them. Each mod's
 * table is reached through a script variable named after its directory, and one core table is held
 * apart for the engine's own texts.
 */
#include "gui/game/langTable.h"

#include "console/codeBlock.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/loadBoundary.h"
#include "core/res/resManager.h"
#include "core/stream.h"
#include "platform/platformMemory.h"
#include "platform/platformString.h"
#include "sim/sim.h"
#include "sim/simObjectPtr.h"

#include "sdk/sc/sc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The source needs no terminator, as the length decides how much is copied and the zero is added
// here.
std::unique_ptr<char[]> copyText(const char* text, U32 length) {
    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), text, length);
    copy[length] = 0;
    return copy;
}

// Null stays null, so a missing name can be told from an empty one.
std::unique_ptr<char[]> copyText(const char* text) {
    return text ? copyText(text, U32(std::strlen(text))) : nullptr;
}

const char* orNone(const char* text, const char* none) {
    return text ? text : none;
}

// The pointer doesn't own the table and turns null when the table is deleted, so users test it
// each time.
SimObjectPtr<LangTable> gCoreLangTable;

// The mod directory names a mod table variable may come from: longer ones would be cut and could
// name another mod's table.
constexpr U32 kModNameBuffer = 256;

} // namespace

// ---- LangFile ----

LangFile::LangFile(const char* langName) : mLangName(copyText(langName)) {}

LangFile::~LangFile() = default;

// True means that the stream opened. The result of read isn't passed on, so a file cut short still
// counts as loaded, with the strings before the cut.
bool LangFile::load(const char* path) {
    if (!ResourceManager || !path)
        return false;
    Stream* stream = ResourceManager->openStream(path);
    if (!stream)
        return false;
    read(stream, path);
    ResourceManager->closeStream(stream);
    return true;
}

bool LangFile::load(Stream* stream) {
    read(stream, orNone(mLangFile.get(), "a language stream"));
    return true;
}

namespace {
// What a string's block costs beside its text: the heap's header and its 32-byte rounding.
constexpr U64 kStringCost = 64;
} // namespace

// Works in two passes over the stream: the first adds up what the strings will cost, the second
// reads them into a local list. That list replaces mStrings only after the whole load has held, so
// a refused load leaves no half-built table.
bool LangFile::read(Stream* stream, const char* where) {
    freeTable();
    // The records are counted and costed before any is kept: a file of empty strings costs far more
    // in memory than on the disc.
    const U32 start = stream->getPosition();
    const U32 size = stream->getStreamSize();
    U64 records = 0, cost = 0;
    // The count reads the file's bytes too, so it runs inside the load's scope.
    if (!Con::loadOrRefuse(where, [&] {
            // The length check keeps the offset from passing the size, so the unsigned subtraction
            // can't wrap. In a 20-byte file, lengths 5 and 7 move it from 0 to 9 to 20. A bad
            // record just ends the count; readStrings meets it again and reports it.
            for (U32 at = start; size - at >= 4;) {
                U32 length = 0;
                if (!stream->setPosition(at) || !stream->read(&length) || length > MaxStringLength ||
                    length > size - at - 4)
                    break;
                ++records;
                // A string of 5 characters counts as 70 bytes here, and its pointer in the list is
                // added after the loop.
                cost += kStringCost + length + 1;
                at += 4 + length;
            }
        }))
        return false;
    cost += records * sizeof(std::unique_ptr<char[]>);
    if (!stream->setPosition(start))
        return false;
    if (!Memory::fits(cost)) {
        Con::errorf("LangFile - %s: not enough memory for its %llu strings", where,
                    static_cast<unsigned long long>(records));
        return false;
    }
    std::vector<std::unique_ptr<char[]>> strings;
    bool whole = false;
    const bool held = Con::loadOrRefuse(where, [&] {
        // Reserving the counted number avoids regrowth, which would briefly need room for two
        // lists and break the estimate.
        strings.reserve(size_t(records));
        whole = readStrings(stream, where, strings);
    });
    if (!held)
        return false;
    mStrings = std::move(strings);
    // Strings read before a fault in the file are kept even though the result is false.
    return whole;
}

bool LangFile::readStrings(Stream* stream, const char* where, std::vector<std::unique_ptr<char[]>>& strings) {
    char buffer[MaxStringLength + 1];
    for (;;) {
        U32 size = stream->getStreamSize();
        U32 position = stream->getPosition();
        // Ending exactly between two records is the only way to succeed.
        if (position >= size)
            return true;
        U32 record = U32(strings.size());
        U32 length = 0;
        // Every length is checked against what the file still holds before anything is read.
        if (size - position < 4 || !stream->read(&length)) {
            Con::warnf("LangFile - %s is cut short in the length of string %u; the strings before it are kept", where,
                       record);
            return false;
        }
        if (length > MaxStringLength) {
            stream->setStatus(Stream::IOError);
            Con::warnf("LangFile - string %u of %s is %u bytes long (at most %d); the strings before it are kept",
                       record, where, length, MaxStringLength);
            return false;
        }
        // The position was taken before the length was read, so the 4 is subtracted here. In a
        // 20-byte file with a record at 9, at most 7 bytes of text can follow. An empty string
        // skips the read.
        if (length > size - position - 4 || (length && !stream->read(length, buffer))) {
            Con::warnf("LangFile - %s is cut short in string %u; the strings before it are kept", where, record);
            return false;
        }
        buffer[length] = 0;
        strings.push_back(copyText(buffer, length));
    }
}

bool LangFile::save(const char* path) {
    // An empty table is refused before the file is opened, so it can't replace an existing one.
    if (mStrings.empty() || !ResourceManager || !path)
        return false;
    Stream* stream = ResourceManager->openFileForWrite(path);
    if (!stream)
        return false;
    bool ok = save(stream);
    // The stream belongs to the caller here, and it is deleted before the result is returned.
    delete stream;
    return ok;
}

bool LangFile::save(Stream* stream) {
    if (mStrings.empty())
        return false;
    bool ok = true;
    for (const std::unique_ptr<char[]>& text : mStrings) {
        // An entry with no string is written empty, so the ids after it keep their numbers.
        U32 length = text ? std::min<U32>(U32(std::strlen(text.get())), MaxStringLength) : 0;
        // The write stands before the test of ok, so later records are still attempted after one
        // has failed, and the failure is remembered.
        ok = stream->write(length) && ok;
        if (length)
            ok = stream->write(length, text.get()) && ok;
    }
    return ok;
}

const char* LangFile::getString(U32 id) const {
    // Null stands both for an id outside the list and for a gap that setString left.
    if (id == InvalidId || id >= mStrings.size())
        return nullptr;
    return mStrings[id].get();
}

U32 LangFile::getStringLength(U32 id) const {
    const char* text = getString(id);
    return text ? U32(std::strlen(text)) : 0;
}

// The new id is the index of the added entry. Null is stored as an empty string, which getString
// returns as text and not as missing.
U32 LangFile::addString(const char* text) {
    mStrings.push_back(copyText(text ? text : ""));
    return U32(mStrings.size() - 1);
}

void LangFile::setString(U32 id, const char* text) {
    if (id == InvalidId)
        return;
    if (id >= mStrings.size())
        mStrings.resize(size_t(id) + 1);
    mStrings[id] = copyText(text ? text : "");
}

void LangFile::setLangName(const char* name) {
    mLangName = copyText(name);
}

void LangFile::setLangFile(const char* path) {
    mLangFile = copyText(path);
}

// Reads the file on first need. Strings already present count as active even without a path.
bool LangFile::activateLanguage() {
    if (isLoaded())
        return true;
    if (!mLangFile)
        return false;
    return load(mLangFile.get());
}

void LangFile::deactivateLanguage() {
    // Only a language with a path is dropped, since it can be read again; strings added by code
    // would be lost.
    if (mLangFile && isLoaded())
        freeTable();
}

// ---- LangTable ----

IMPLEMENT_CLASS_RECORD(LangTable);

void LangTable::registerClass() {
    AbstractClassRep::registerClassRep(&LangTable::dynClassRep);
}

LangTable::~LangTable() = default;

// The table takes ownership of the file. The first language that can be activated becomes both
// default and current; while either is still -1, each later addition tries to fill it. The index
// returned is valid even if activation failed.
S32 LangTable::addLanguage(LangFile* lang, const char* name) {
    if (!lang)
        return -1;
    if (name)
        lang->setLangName(name);
    mLanguages.emplace_back(lang);
    S32 index = getNumLang() - 1;
    if (mDefaultLanguage == -1)
        setDefaultLanguage(index);
    if (mCurrentLanguage == -1)
        setCurrentLanguage(index);
    return index;
}

S32 LangTable::addLanguage(const char* path, const char* name) {
    // The path is checked now because the strings may not be read until much later.
    if (!path || !ResourceManager || !ResourceManager->find(path))
        return -1;
    LangFile* lang = new LangFile(name);
    lang->setLangFile(path);
    return addLanguage(lang);
}

void LangTable::setDefaultLanguage(S32 index) {
    // The new language is activated before the old one is released, so a failed load leaves the
    // old choice in force.
    if (!validIndex(index) || !mLanguages[index]->activateLanguage())
        return;
    // The old default stays loaded while it is also the current language, or is the one being
    // chosen again.
    if (mDefaultLanguage >= 0 && mDefaultLanguage != mCurrentLanguage && mDefaultLanguage != index)
        mLanguages[mDefaultLanguage]->deactivateLanguage();
    mDefaultLanguage = index;
}

void LangTable::setCurrentLanguage(S32 index) {
    if (!validIndex(index) || !mLanguages[index]->activateLanguage())
        return;
    LangFile* lang = mLanguages[index].get();
    Con::printf("Language %s [%s] activated.", orNone(lang->getLangName(), "(no name)"),
                orNone(lang->getLangFile(), "(no file)"));
    // With default 0 and current 1, choosing 2 drops 1 but choosing 0 needs no load, because the
    // default stays in memory for the fallback in getString.
    if (mCurrentLanguage >= 0 && mCurrentLanguage != mDefaultLanguage && mCurrentLanguage != index) {
        LangFile* old = mLanguages[mCurrentLanguage].get();
        old->deactivateLanguage();
        Con::printf("Language %s [%s] deactivated.", orNone(old->getLangName(), "(no name)"),
                    orNone(old->getLangFile(), "(no file)"));
    }
    mCurrentLanguage = index;
}

const char* LangTable::getString(U32 id) const {
    const char* text = nullptr;
    if (mCurrentLanguage >= 0)
        text = mLanguages[mCurrentLanguage]->getString(id);
    // An empty string counts as found; only null leads to the default language.
    if (!text && mDefaultLanguage >= 0 && mDefaultLanguage != mCurrentLanguage)
        text = mLanguages[mDefaultLanguage]->getString(id);
    return text;
}

U32 LangTable::getStringLength(U32 id) const {
    const char* text = getString(id);
    return text ? U32(std::strlen(text)) : 0;
}

S32 LangTable::getDefaultLanguage() const {
    // This is the language set in the console's system settings, not the index held in
    // mDefaultLanguage.
    return S32(SCGetLanguage() & 0xFF);
}

const char* LangTable::getLangName(S32 index) const {
    return validIndex(index) ? mLanguages[index]->getLangName() : nullptr;
}

LangFile* LangTable::getLanguage(S32 index) const {
    return validIndex(index) ? mLanguages[index].get() : nullptr;
}

// ---- mod tables and the core table ----

LangTable* getCoreLangTable() {
    return gCoreLangTable;
}

const char* getCoreString(S32 id) {
    LangTable* table = gCoreLangTable;
    // A negative id becomes a large unsigned one that lies outside the list, so the result is
    // null.
    return table ? table->getString(U32(id)) : nullptr;
}

// Builds a script variable name from any text: "my-mod 2" becomes "I18N::my_mod_2". A run of other
// characters shrinks to a single underscore, so "a-b" and "a--b" share a name. Text that doesn't
// fit is cut, and on failure a usable buffer holds an empty string.
const char* sanitiseVarName(const char* name, char* out, U32 outSize) {
    if (out && outSize)
        out[0] = 0;
    if (!name || !out || outSize < 10)
        return nullptr;
    static const char kPrefix[] = "I18N::";
    U32 length = sizeof(kPrefix) - 1;
    std::memcpy(out, kPrefix, length);
    // One byte stays free for the terminator. Looking at out[length - 1] is fine from the start,
    // since the prefix is already there.
    for (const char* c = name; *c && length < outSize - 1; c++) {
        unsigned char byte = static_cast<unsigned char>(*c);
        bool alnum = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
        if (alnum)
            out[length++] = char(byte);
        else if (out[length - 1] != '_')
            out[length++] = '_';
    }
    out[length] = 0;
    return out;
}

// Takes the mod from the running script's path, up to the first slash: "base/gui/main.cs" gives
// "I18N::base". Outside a named code block the result is null.
const char* getCurrentModVarName(char* out, U32 outSize) {
    if (out && outSize)
        out[0] = 0;
    const char* fileName = CodeBlock::getCurrentCodeBlockName();
    if (!fileName)
        return nullptr;
    const char* slash = std::strchr(fileName, '/');
    if (!slash) {
        Con::errorf("Illegal CodeBlock path detected in sanitiseVarName() (no mod directory): %s", fileName);
        return nullptr;
    }
    U32 length = U32(slash - fileName);
    if (length >= kModNameBuffer) {
        Con::errorf("Mod directory name of %u bytes is too long for a language table: %s", length, fileName);
        return nullptr;
    }
    char mod[kModNameBuffer];
    std::memcpy(mod, fileName, length);
    mod[length] = 0;
    return sanitiseVarName(mod, out, outSize);
}

static LangTable* tableOfVariable(const char* varName) {
    if (!varName)
        return nullptr;
    // The variable holds the table's object id. The cast gives null when no object has that id or
    // when it is of another class.
    S32 id = Con::getIntVariable(varName, 0);
    return dynamic_cast<LangTable*>(Sim::findObject(U32(id)));
}

LangTable* getCurrentModLangTable() {
    char name[kModNameBuffer];
    // A null name passes straight through, as tableOfVariable answers it with null.
    return tableOfVariable(getCurrentModVarName(name, sizeof(name)));
}

LangTable* getModLangTable(const char* modName) {
    if (!modName)
        return nullptr;
    if (std::strlen(modName) >= kModNameBuffer) {
        Con::errorf("Mod directory name of %u bytes is too long for a language table", U32(std::strlen(modName)));
        return nullptr;
    }
    char name[kModNameBuffer];
    return tableOfVariable(sanitiseVarName(modName, name, sizeof(name)));
}

// Takes the name of a variable that holds the id, not the id itself. A missing table, name or id
// gives the fixed invalid text, but an id without a string in either language gives null, which
// callers must expect.
const char* getLanguageString(const char* idVarName) {
    static const char kInvalid[] = "<INVALID STRING>";
    LangTable* table = dynamic_cast<LangTable*>(Sim::findObject(Con::getVariable("$I18N::langTable")));
    if (!table || !idVarName)
        return kInvalid;
    // The default of -1 tells an unset variable from id 0, which is valid.
    S32 id = Con::getIntVariable(idVarName, -1);
    if (id < 0)
        return kInvalid;
    return table->getString(U32(id));
}

SimObject* langModTable(const char* modName) {
    return getModLangTable(modName);
}

// Accepts a plain object so that callers need not know the LangTable type; an object of another
// class gives null.
const char* langTableString(SimObject* table, U32 id) {
    LangTable* lang = dynamic_cast<LangTable*>(table);
    return lang ? lang->getString(id) : nullptr;
}

// ---- script interface ----

static const char* returnCopy(const char* text) {
    if (!text)
        return "";
    return Con::formatReturnBuffer(U32(std::strlen(text)) + 1, "%s", text);
}

ConsoleMethod(LangTable, addLanguage, S32, 3, 4, "(file, [name])") {
    char path[1024];
    Con::expandScriptFilename(path, sizeof(path), argv[2]);
    // Without a third argument the language has no name, and getLangName returns an empty string
    // to the script.
    return object->addLanguage(path, argc == 4 ? argv[3] : nullptr);
}

ConsoleMethod(LangTable, getString, const char*, 3, 3, "(id)") {
    return returnCopy(object->getString(U32(dAtoi(argv[2]))));
}

ConsoleMethod(LangTable, setDefaultLanguage, void, 3, 3, "(index)") {
    object->setDefaultLanguage(dAtoi(argv[2]));
}

ConsoleMethod(LangTable, setCurrentLanguage, void, 3, 3, "(index)") {
    object->setCurrentLanguage(dAtoi(argv[2]));
}

ConsoleMethod(LangTable, getCurrentLanguage, S32, 2, 2, "()") {
    return object->getCurrentLanguage();
}

ConsoleMethod(LangTable, getDefaultLanguage, S32, 2, 2, "()") {
    return object->getDefaultLanguage();
}

ConsoleMethod(LangTable, getLangName, const char*, 3, 3, "(index)") {
    return returnCopy(object->getLangName(dAtoi(argv[2])));
}

ConsoleMethod(LangTable, getNumLang, S32, 2, 2, "()") {
    return object->getNumLang();
}

ConsoleFunction(getCoreLangTable, S32, 1, 1, "()") {
    LangTable* table = gCoreLangTable;
    // Scripts see 0 when no core table is set or the one set has been deleted.
    return table ? S32(table->getId()) : 0;
}

ConsoleFunction(setCoreLangTable, void, 2, 2, "(table)") {
    LangTable* table = dynamic_cast<LangTable*>(Sim::findObject(argv[1]));
    // A failed lookup keeps the previous core table.
    if (!table) {
        Con::errorf("setCoreLangTable - Unable to find LanTable '%s'", argv[1]);
        return;
    }
    gCoreLangTable = table;
}
