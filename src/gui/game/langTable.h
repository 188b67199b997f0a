// Language tables: one string list per language of a mod, looked up by string id in the current
// language with a fallback to the default one.
//
// Language file (no header, no count; string id = record index):
//   offset  width  order  meaning
//   0       4      LE     length of the text, 0 to 512
//   4       length        the text's bytes, no terminator (a zero byte ends the string early)
//   ...     the record repeats to the end of the file
#pragma once

#include "sim/simObject.h"

#include <memory>
#include <vector>

class Stream;

// One language: its strings, its display name and the file they come from.
class LangFile {
public:
    enum { MaxStringLength = 512 };
    static constexpr U32 InvalidId = 0xFFFFFFFF;

    explicit LangFile(const char* langName = nullptr);
    virtual ~LangFile();

    // Replaces the strings with the file's; false when it cannot be opened. A record that is too
    // long or cut short ends the reading with a warning; the strings before it stay. A file whose
    // strings do not fit in memory is refused by name and leaves none.
    bool load(const char* path);
    bool load(Stream* stream);
    // False (and nothing written) when there are no strings or the file cannot be written.
    bool save(const char* path);
    bool save(Stream* stream);

    const char* getString(U32 id) const;
    U32 getStringLength(U32 id) const;
    U32 addString(const char* text);
    // Grows the list with entries holding no string when id lies beyond its end.
    void setString(U32 id, const char* text);
    U32 getNumStrings() const { return U32(mStrings.size()); }

    void setLangName(const char* name);
    void setLangFile(const char* path);
    const char* getLangName() const { return mLangName.get(); }
    const char* getLangFile() const { return mLangFile.get(); }
    bool isLoaded() const { return !mStrings.empty(); }

    void freeTable() { std::vector<std::unique_ptr<char[]>>().swap(mStrings); }
    // Loads the strings from the file unless they are in memory already.
    bool activateLanguage();
    // Frees the strings of a language read from a file; one built in memory keeps them.
    void deactivateLanguage();

private:
    // Reads the file's records inside a load scope; a file whose strings the heaps cannot hold is
    // refused by name and leaves no string.
    bool read(Stream* stream, const char* where);
    static bool readStrings(Stream* stream, const char* where, std::vector<std::unique_ptr<char[]>>& strings);

    std::vector<std::unique_ptr<char[]>> mStrings;
    std::unique_ptr<char[]> mLangName;
    std::unique_ptr<char[]> mLangFile;
};

class LangTable : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(LangTable)
    // Adds the class to the class registry; before the registry is initialised.
    static void registerClass();

    LangTable() = default;
    ~LangTable() override;

    // Takes ownership; the first language added becomes the default and the current one.
    S32 addLanguage(LangFile* lang, const char* name = nullptr);
    // -1 when the file is not on the disc; the file is read only when the language is used.
    S32 addLanguage(const char* path, const char* name = nullptr);
    void setDefaultLanguage(S32 index);
    void setCurrentLanguage(S32 index);

    // The string in the current language, else in the default one; null when neither has it.
    const char* getString(U32 id) const;
    U32 getStringLength(U32 id) const;

    S32 getCurrentLanguage() const { return mCurrentLanguage; }
    S32 getDefaultLanguageIndex() const { return mDefaultLanguage; }
    // The console's language setting, for the scripts to pick the matching language.
    S32 getDefaultLanguage() const;
    S32 getNumLang() const { return S32(mLanguages.size()); }
    const char* getLangName(S32 index) const;
    LangFile* getLanguage(S32 index) const;

private:
    bool validIndex(S32 index) const { return index >= 0 && index < getNumLang(); }

    std::vector<std::unique_ptr<LangFile>> mLanguages;
    S32 mDefaultLanguage = -1;
    S32 mCurrentLanguage = -1;
};

// The core table set by the script function setCoreLangTable; null when none (or deleted).
LangTable* getCoreLangTable();
const char* getCoreString(S32 id);

// "I18N::" and the mod name with every run of other bytes than ASCII letters and digits made one
// '_'; null (and out empty) when name is null or outSize is below 10.
const char* sanitiseVarName(const char* name, char* out, U32 outSize);
// The variable name of the mod whose script is running; null when none.
const char* getCurrentModVarName(char* out, U32 outSize);
LangTable* getCurrentModLangTable();
// The table whose object id $I18N::<mod> holds; null when none.
LangTable* getModLangTable(const char* modName);
// The string whose id the variable idVarName holds, from the table $I18N::langTable names.
const char* getLanguageString(const char* idVarName);

// The language service in the terms the GUI core knows: the table of a mod as a plain object
// (null when none) and the string of such a table (null when none or not a table).
SimObject* langModTable(const char* modName);
const char* langTableString(SimObject* table, U32 id);
