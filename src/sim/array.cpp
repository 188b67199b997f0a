/*
 * Keeps an ordered list of key and value text pairs with a cursor, and exposes it to scripts.
 * Texts are interned as they are stored through the adding and setting methods, so searches,
 * counts and duplicate removal compare pointers, while the sorts compare the characters or their
 * numeric reading. The cursor is a plain index: the getIndexFrom searches start at it, and the
 * move methods step it. The console methods at the end convert script arguments and forward to the
 * class, and the sort variants all end in one sort method with different flags.
 */
#include "sim/array.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/unicode.h"
#include "platform/platformString.h"
#include "sim/sim.h"

#include <algorithm>
#include <cstdio>

IMPLEMENT_CLASS_RECORD(Array);

namespace {

// qsort hands the comparison functions only two elements, so the direction travels here.
bool sIncreasing = true;

// Null becomes the empty text, so stored entries and search terms go through the same conversion
// and can then be matched by pointer.
StringTableEntry internText(const char* text) {
    return Con::intern(text ? text : "");
}

// Turns an ascending result into the requested direction. A tie stays 0 either way.
S32 direction(S32 result) {
    return sIncreasing ? result : -result;
}

// Compares the numbers the texts begin with, so "9" sorts before "10", whereas text order puts
// "10" first.
S32 numericOrder(const char* a, const char* b) {
    F32 d = dAtof(a) - dAtof(b);
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

const Array::Element& element(const void* p) {
    return *static_cast<const Array::Element*>(p);
}

} // namespace

S32 Array::valueCompare(const void* a, const void* b) {
    return direction(dStricmp(element(a).value, element(b).value));
}

S32 Array::keyCompare(const void* a, const void* b) {
    return direction(dStricmp(element(a).key, element(b).key));
}

S32 Array::valueNumCompare(const void* a, const void* b) {
    return direction(numericOrder(element(a).value, element(b).value));
}

S32 Array::keyNumCompare(const void* a, const void* b) {
    return direction(numericOrder(element(a).key, element(b).key));
}

// The list is the scripts' alone: a deleted array gives it back at once, not with its shell.
void Array::onRemove() {
    // An array that is only being unregistered keeps its contents.
    if (isBeingDeleted()) {
        // Swapping with an empty temporary frees the storage itself; clear() would keep the
        // capacity allocated.
        std::vector<Element>().swap(elements);
        currentIndex = 0;
    }
    Parent::onRemove();
}

//-----------------------------------------------------------------------------
// Searching and reading

S32 Array::getIndexFromValue(const char* value) const {
    // The search term must be interned too, because the loop compares pointers, not characters.
    StringTableEntry wanted = internText(value);
    // The scan starts at the cursor, so earlier matches are not reported. With values a, b, c, a
    // and the cursor at 2, searching for a returns 3; call moveFirst before searching the whole
    // list. The search itself leaves the cursor where it is.
    for (U32 i = currentIndex; i < count(); i++)
        if (elements[i].value == wanted)
            return S32(i);
    return -1;
}

S32 Array::getIndexFromKey(const char* key) const {
    StringTableEntry wanted = internText(key);
    for (U32 i = currentIndex; i < count(); i++)
        if (elements[i].key == wanted)
            return S32(i);
    return -1;
}

S32 Array::getIndexFromKeyValue(const char* key, const char* value) const {
    StringTableEntry wantedKey = internText(key);
    StringTableEntry wantedValue = internText(value);
    // Both parts must match in the same element, again looking only from the cursor onwards.
    for (U32 i = currentIndex; i < count(); i++)
        if (elements[i].key == wantedKey && elements[i].value == wantedValue)
            return S32(i);
    return -1;
}

// An index past the end gives null, which the script methods turn into empty text.
StringTableEntry Array::getKeyFromIndex(U32 index) const {
    return index < count() ? elements[index].key : nullptr;
}

StringTableEntry Array::getValueFromIndex(U32 index) const {
    return index < count() ? elements[index].value : nullptr;
}

// Counts over the whole list, regardless of the cursor, unlike the index searches.
U32 Array::countValue(const char* value) const {
    StringTableEntry wanted = internText(value);
    return U32(std::count_if(elements.begin(), elements.end(), [&](const Element& e) { return e.value == wanted; }));
}

U32 Array::countKey(const char* key) const {
    StringTableEntry wanted = internText(key);
    return U32(std::count_if(elements.begin(), elements.end(), [&](const Element& e) { return e.key == wanted; }));
}

//-----------------------------------------------------------------------------
// Changing the list

void Array::push_back(const char* key, const char* value) {
    elements.push_back({internText(key), internText(value)});
}

void Array::push_front(const char* key, const char* value) {
    // The cursor is not shifted, so the same index now refers to the element that used to stand
    // before it.
    elements.insert(elements.begin(), {internText(key), internText(value)});
}

// The position is clamped to the last element, so a large index lands before the last one.
void Array::insert(const char* key, const char* value, U32 index) {
    // With three elements, index 5 becomes position 2 and the old last element moves to 3, so
    // adding at the end takes push_back. The empty case is separate because count() - 1 would wrap
    // around in unsigned arithmetic.
    U32 position = elements.empty() ? 0 : std::min(index, count() - 1);
    elements.insert(elements.begin() + position, {internText(key), internText(value)});
}

// Keeps the cursor on an element after a pop: with the cursor at 2 and three elements shrinking to
// two, it moves to 1.
void Array::fixCursorAfterShrink() {
    if (currentIndex >= count())
        currentIndex = count() - 1;
}

void Array::pop_back() {
    if (elements.empty())
        return;
    elements.pop_back();
    fixCursorAfterShrink();
}

void Array::pop_front() {
    if (elements.empty())
        return;
    // The remaining elements shift down by one, so an unchanged cursor now refers to the following
    // element.
    elements.erase(elements.begin());
    fixCursorAfterShrink();
}

void Array::erase(U32 index) {
    if (index < count())
        elements.erase(elements.begin() + index);
}

void Array::empty() {
    elements.clear();
    currentIndex = 0;
}

// Copies an element over the target and leaves a default element behind, so the list never closes
// the gap. In a list of three, moving 0 to 7 appends the copy at index 3 and blanks index 0.
void Array::moveIndex(U32 from, U32 to) {
    // Equal indices must stop here, or the element would be blanked by the last step.
    if (from >= count() || from == to)
        return;
    if (to >= count())
        elements.push_back(elements[from]);
    else
        elements[to] = elements[from];
    elements[from] = Element();
}

// Keeps the first element of each value and drops later ones with their keys, preserving order: a,
// b, a, c, b becomes a, b, c. Each pass rescans the rest, so the cost grows with the square of the
// length.
void Array::uniqueValue() {
    for (size_t i = 0; i < elements.size(); i++) {
        StringTableEntry value = elements[i].value;
        elements.erase(std::remove_if(elements.begin() + i + 1, elements.end(),
                                      [&](const Element& e) { return e.value == value; }),
                       elements.end());
    }
}

// The first element with a given key survives; the values of later ones are lost even when they
// differ.
void Array::uniqueKey() {
    for (size_t i = 0; i < elements.size(); i++) {
        StringTableEntry key = elements[i].key;
        elements.erase(
            std::remove_if(elements.begin() + i + 1, elements.end(), [&](const Element& e) { return e.key == key; }),
            elements.end());
    }
}

void Array::setKey(const char* key, U32 index) {
    if (index < count())
        elements[index].key = internText(key);
}

void Array::setValue(const char* value, U32 index) {
    if (index < count())
        elements[index].value = internText(value);
}

//-----------------------------------------------------------------------------
// Between arrays. Each reads a snapshot of the source, so an array may be its own source.

void Array::duplicate(Array* source) {
    std::vector<Element> copy = source->elements;
    // The cursor is taken over along with the elements.
    U32 cursor = source->currentIndex;
    elements.swap(copy);
    currentIndex = cursor;
}

// Removes the elements whose key occurs in the source, ignoring values: keys a, b, c cropped by b
// leave a and c. An array cropped by itself ends up empty.
void Array::crop(Array* source) {
    std::vector<StringTableEntry> keys;
    keys.reserve(source->elements.size());
    for (const Element& e : source->elements)
        keys.push_back(e.key);
    elements.erase(
        std::remove_if(elements.begin(), elements.end(),
                       [&](const Element& e) { return std::find(keys.begin(), keys.end(), e.key) != keys.end(); }),
        elements.end());
}

void Array::append(Array* source) {
    // The copy is needed when the source is this array, since a vector must not insert a range of
    // its own elements.
    std::vector<Element> copy = source->elements;
    elements.insert(elements.end(), copy.begin(), copy.end());
}

//-----------------------------------------------------------------------------
// Sorting, the cursor and listing

void Array::sort(bool byValue, bool descending, bool numeric) {
    Con::printf("sort is numeric=%d, ascending=%d, value=%d", numeric ? 1 : 0, descending ? 0 : 1, byValue ? 1 : 0);
    // Must be set before sorting starts, because the comparison functions read it.
    sIncreasing = !descending;
    if (elements.empty())
        return;
    S32 (*compare)
    (const void*, const void*) =
        numeric ? (byValue ? valueNumCompare : keyNumCompare) : (byValue ? valueCompare : keyCompare);
    // Elements are moved as raw bytes, so Element must stay trivially copyable. Text order ignores
    // case, and the order of elements that compare equal is unspecified. The cursor keeps its
    // index, not its element.
    dQsort(elements.data(), elements.size(), sizeof(Element), compare);
}

S32 Array::moveFirst() {
    currentIndex = 0;
    return 0;
}

S32 Array::moveLast() {
    currentIndex = count() - 1;
    return S32(currentIndex);
}

S32 Array::moveNext() {
    // The empty test comes first because count() - 1 would wrap for an empty list. At the last
    // element the result is -1 and the cursor stays put, so a script loop can end on -1.
    if (elements.empty() || currentIndex >= count() - 1)
        return -1;
    currentIndex++;
    return S32(currentIndex);
}

S32 Array::movePrev() {
    if (currentIndex == 0)
        return -1;
    currentIndex--;
    return S32(currentIndex);
}

void Array::echo() const {
    Con::printf("Array Listing:");
    Con::printf("Index   Key       Value");
    for (U32 i = 0; i < count(); i++)
        Con::printf("%d    [%s]    =>    %s", S32(i), elements[i].key ? elements[i].key : "",
                    elements[i].value ? elements[i].value : "");
}

//-----------------------------------------------------------------------------
// Script methods

namespace {

// At most 99 bytes of the text, in whole characters; an absent element reads as empty.
const char* boundedText(const char* text) {
    char* buffer = Con::getReturnBuffer(100);
    utf8CopyCut(buffer, 100, text ? text : "");
    return buffer;
}

// Gives null both when nothing is found and when the object found is not an Array; the callers
// then return false to the script.
Array* findArray(const char* name) {
    return dynamic_cast<Array*>(Sim::findObject(name));
}

} // namespace

// The script's own arguments start at argv[2], so the argument limits in these declarations count
// two leading entries as well.
ConsoleMethod(Array, getIndexFromValue, S32, 3, 3, "(value)") {
    return object->getIndexFromValue(argv[2]);
}

ConsoleMethod(Array, getIndexFromKey, S32, 3, 3, "(key)") {
    return object->getIndexFromKey(argv[2]);
}

ConsoleMethod(Array, getValue, const char*, 3, 3, "(index)") {
    // A negative index becomes a huge unsigned one and reads as empty text, like an index past the
    // end.
    return boundedText(object->getValueFromIndex(U32(dAtoi(argv[2]))));
}

ConsoleMethod(Array, getKey, const char*, 3, 3, "(index)") {
    return boundedText(object->getKeyFromIndex(U32(dAtoi(argv[2]))));
}

ConsoleMethod(Array, setKey, void, 4, 4, "(key, index)") {
    object->setKey(argv[2], U32(dAtoi(argv[3])));
}

ConsoleMethod(Array, setValue, void, 4, 4, "(value, index)") {
    object->setValue(argv[2], U32(dAtoi(argv[3])));
}

ConsoleMethod(Array, count, S32, 2, 2, "") {
    return S32(object->count());
}

ConsoleMethod(Array, countValue, S32, 3, 3, "(value)") {
    return S32(object->countValue(argv[2]));
}

ConsoleMethod(Array, countKey, S32, 3, 3, "(key)") {
    return S32(object->countKey(argv[2]));
}

ConsoleMethod(Array, add, void, 4, 4, "(key, value)") {
    object->push_back(argv[2], argv[3]);
}

ConsoleMethod(Array, push_back, void, 4, 4, "(key, value)") {
    object->push_back(argv[2], argv[3]);
}

ConsoleMethod(Array, push_front, void, 4, 4, "(key, value)") {
    object->push_front(argv[2], argv[3]);
}

ConsoleMethod(Array, insert, void, 5, 5, "(key, value, index)") {
    object->insert(argv[2], argv[3], U32(dAtoi(argv[4])));
}

ConsoleMethod(Array, pop_back, void, 2, 2, "") {
    object->pop_back();
}

ConsoleMethod(Array, pop_front, void, 2, 2, "") {
    object->pop_front();
}

ConsoleMethod(Array, erase, void, 3, 3, "(index)") {
    object->erase(U32(dAtoi(argv[2])));
}

ConsoleMethod(Array, empty, void, 2, 2, "") {
    object->empty();
}

ConsoleMethod(Array, uniqueValue, void, 2, 2, "") {
    object->uniqueValue();
}

ConsoleMethod(Array, uniqueKey, void, 2, 2, "") {
    object->uniqueKey();
}

ConsoleMethod(Array, duplicate, bool, 3, 3, "(array)") {
    Array* source = findArray(argv[2]);
    if (!source)
        return false;
    object->duplicate(source);
    return true;
}

ConsoleMethod(Array, crop, bool, 3, 3, "(array)") {
    Array* source = findArray(argv[2]);
    if (!source)
        return false;
    object->crop(source);
    return true;
}

ConsoleMethod(Array, append, bool, 3, 3, "(array)") {
    Array* source = findArray(argv[2]);
    if (!source)
        return false;
    object->append(source);
    return true;
}

// In the sort names, k selects keys instead of values and n numeric order; a trailing a or d fixes
// the direction, and the forms without it take an optional descending flag that defaults to
// ascending.
ConsoleMethod(Array, sort, void, 2, 3, "([descending])") {
    object->sort(true, argc > 2 && dAtob(argv[2]), false);
}

ConsoleMethod(Array, sorta, void, 2, 2, "") {
    object->sort(true, false, false);
}

ConsoleMethod(Array, sortd, void, 2, 2, "") {
    object->sort(true, true, false);
}

ConsoleMethod(Array, sortk, void, 2, 3, "([descending])") {
    object->sort(false, argc > 2 && dAtob(argv[2]), false);
}

ConsoleMethod(Array, sortka, void, 2, 2, "") {
    object->sort(false, false, false);
}

ConsoleMethod(Array, sortkd, void, 2, 2, "") {
    object->sort(false, true, false);
}

ConsoleMethod(Array, sortn, void, 2, 3, "([descending])") {
    object->sort(true, argc > 2 && dAtob(argv[2]), true);
}

ConsoleMethod(Array, sortna, void, 2, 2, "") {
    object->sort(true, false, true);
}

ConsoleMethod(Array, sortnd, void, 2, 2, "") {
    object->sort(true, true, true);
}

ConsoleMethod(Array, sortnk, void, 2, 3, "([descending])") {
    object->sort(false, argc > 2 && dAtob(argv[2]), true);
}

ConsoleMethod(Array, sortnka, void, 2, 2, "") {
    object->sort(false, false, true);
}

ConsoleMethod(Array, sortnkd, void, 2, 2, "") {
    object->sort(false, true, true);
}

ConsoleMethod(Array, moveFirst, S32, 2, 2, "") {
    return object->moveFirst();
}

ConsoleMethod(Array, moveLast, S32, 2, 2, "") {
    return object->moveLast();
}

ConsoleMethod(Array, moveNext, S32, 2, 2, "") {
    return object->moveNext();
}

ConsoleMethod(Array, movePrev, S32, 2, 2, "") {
    return object->movePrev();
}

ConsoleMethod(Array, getCurrent, S32, 2, 2, "") {
    return object->getCurrent();
}

ConsoleMethod(Array, echo, void, 2, 2, "") {
    object->echo();
}
