// The program-wide filter that finds listed words in player names and chat and overwrites their
// letters with junk letters. Matching ignores case and every character that is not a letter, and
// folds digits and accented letters (bytes read as Windows-1252) to the letters they resemble.
//
// The words are held in a tree of nodes, one entry per letter A to Z:
//
//   entry value       meaning
//   0x0000..0xFFFD    index of the node that continues the word
//   0xFFFE            no listed word continues with this letter
//   0xFFFF            a listed word ends with this letter
//
// so a word that ends where a longer one continues cannot be recorded, and at most 0xFFFE nodes
// fit. Matching allocates nothing: one table lookup per letter, at most 32 letters per attempt.
#pragma once

#include "platform/types.h"

#include <vector>

class BadWordFilter {
public:
    enum : U16 { TerminateNotFound = 0xFFFE, TerminateFound = 0xFFFF };
    static constexpr U32 MaxBadwordLength = 32;
    static constexpr U32 MaxNodes = 0xFFFE;
    static constexpr U32 MaxReplaceLength = 32;

    struct FilterTable {
        U16 nextLetter[26];
        FilterTable();
    };

    // Letter class of every byte: 'A'..'Z', or '-' for a byte that is not a letter.
    static const U8 remapTable[256];
    // The steps the junk position takes after each replaced letter.
    static const U8 randomJunk[32];
    // "$pref::enableBadWordFilter": for scripts to decide whether to filter; nothing here reads it.
    static bool filteringEnabled;

    BadWordFilter();

    // False, changing nothing, for a word that is empty, longer than 32 characters, holds a
    // character that is not a letter, is covered by a shorter listed word, ends where a listed
    // longer word continues, or would need a node index beyond 0xFFFD.
    bool addBadWord(const char* word);
    // A text of 2 to 31 characters becomes the default replacement; any other leaves it.
    bool setDefaultReplaceStr(const char* text);
    const char* getDefaultReplaceStr() const { return mDefaultReplaceStr; }
    // Overwrites the letters of every listed word in `text`, in place. A null or empty
    // replacement means the default one.
    void filterString(char* text, const char* replacement = nullptr);
    bool containsBadWords(const char* text) const;

    U32 getNodeCount() const { return U32(mFilterTables.size()); }
    U32 getJunkPosition() const { return mCurOffset; }
    void setJunkPosition(U32 position) { mCurOffset = position; }

    // Start-up: binds the preference variable, makes gBadWordFilter and adds the built-in words.
    static void create();
    static void destroy();

private:
    std::vector<FilterTable> mFilterTables;
    char mDefaultReplaceStr[MaxReplaceLength];
    U32 mCurOffset = 0;
};

// The one filter, from start-up to shutdown; null outside that span.
extern BadWordFilter* gBadWordFilter;

// Keeps the filter's script functions in a program that links the library.
void badWordFilterLinkScriptFunctions();
