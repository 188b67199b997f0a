// The documentation dump: the script interface printed as a pseudo header with documentation
// comments, one Con::printf per line.
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "console/console.h"
#include "console/consoleInternal.h"
#include "console/objectModel.h"

namespace {

// The table is indexed by the entry kind itself, so its order must stay in step with the kinds in
// Namespace::Entry. A kind outside the table gives an empty text, never null.
const char* typeName(S32 kind) {
    static const char* const names[] = {"Script", "string", "int", "float", "void", "bool"};
    if (kind >= 0 && kind < S32(sizeof(names) / sizeof(names[0])))
        return names[kind];
    return "";
}

// Shared by all calls of printNamespaceEntries and not reset between namespaces, so group markers
// have to come in pairs: an unpaired one would make the next namespace's first marker print as a
// closing one.
bool gInGroup = false;

// Splits a usage text into the argument list and the comment.
void splitUsage(const char* usage, const char* name, std::string& args, std::string& comment) {
    std::string text = usage ? usage : "";
    size_t open = text.find('(');
    size_t close = text.find(')');
    size_t dot = text.find('.');
    // Cuts at the first ')' from the given '(' on. "(a, b) Adds." gives the arguments "a, b" and
    // the comment " Adds.", whose leading space is kept.
    auto take = [&](size_t from) {
        size_t end = text.find(')', from);
        if (end == std::string::npos) {
            args.clear();
            comment.clear();
            return;
        }
        args = text.substr(from + 1, end - from - 1);
        comment = text.substr(end + 1);
    };
    if (!text.empty() && text[0] == '(') {
        take(0);
        return;
    }
    // The dotted shape: "obj.move(int x) Moves." has its dot at 3 and '(' at 8, so the arguments
    // are "int x" and "obj.move" is dropped. A dot after the '(' is ordinary prose and doesn't
    // count.
    if (open != std::string::npos && close != std::string::npos && dot != std::string::npos && dot < open &&
        open < close) {
        take(open);
        return;
    }
    // Without a dot, parentheses count as an argument list only if the function's name stands
    // before them; otherwise a remark in brackets within a plain description would be taken for
    // arguments.
    if (open != std::string::npos && name) {
        size_t at = text.find(name);
        if (at != std::string::npos && at < open && text.find(')', open) != std::string::npos) {
            take(open);
            return;
        }
    }
    args.clear();
    comment = text;
}

void printDocLines(const char* doc) {
    if (doc && *doc) {
        Con::printf("   ");
        Con::printf("   %s", doc);
    }
}

// A field's type is either one of the model's marker values, which shape the output, or a type id
// to be looked up by name.
void printFields(Con::ObjectModel* model, AbstractClassRep* record) {
    U32 count = model->getClassFieldCount(record);
    for (U32 i = 0; i < count; i++) {
        Con::ObjectModel::ClassField field;
        if (!model->getClassField(record, i, field))
            continue;
        const char* name = field.name ? field.name : "";
        switch (field.type) {
        case Con::ObjectModel::FieldGroupBegin:
            Con::printf("%s", "");
            Con::printf("   /*! @name %s", field.group ? field.group : name);
            printDocLines(field.doc);
            // Ends the comment opened by the @name line, so the group's documentation has to be
            // printed between the two.
            Con::printf("   @{ */");
            break;
        case Con::ObjectModel::FieldGroupEnd:
            Con::printf("   /// @}");
            Con::printf("%s", "");
            break;
        case Con::ObjectModel::FieldDeprecated:
            Con::printf("   /*!");
            printDocLines(field.doc);
            Con::printf("   @deprecated This member is deprecated, which means that its value is always undefined.");
            Con::printf("    */");
            Con::printf("   %s %s;", "deprecated", name);
            break;
        // Any other value is a real type id; one the model has no class name for prints as
        // "<unknown>".
        default: {
            const char* typeClass = model->getTypeClassName(field.type);
            Con::printf("   /*!");
            printDocLines(field.doc);
            Con::printf("    */");
            Con::printf("   %s %s;", typeClass ? typeClass : "<unknown>", name);
            break;
        }
        }
    }
}

// Every namespace that is not a package layer, each after its ancestors.
std::vector<Namespace*> classOrder() {
    std::vector<Namespace*> order;
    std::unordered_set<Namespace*> visited;
    std::vector<Namespace*> stack;
    // With C under B under A and C first in the list, the climb stacks C, B, A and unstacking
    // yields A, B, C. The later turns for B and A stop at once.
    for (Namespace* ns = Namespace::getNamespaceList(); ns; ns = ns->mNextNs) {
        // Package layers are climbed through but never visited, so they never stop the climb.
        for (Namespace* walk = ns; walk && !visited.count(walk); walk = walk->mParentNs) {
            if (walk->mPackageName)
                continue;
            // Marked when stacked, so a namespace is listed once however many descendants lead to
            // it.
            visited.insert(walk);
            stack.push_back(walk);
        }
        // A climb that stopped early met an ancestor already in the order, so whatever is
        // unstacked here still follows its ancestors.
        while (!stack.empty()) {
            order.push_back(stack.back());
            stack.pop_back();
        }
    }
    return order;
}

} // namespace

void Namespace::printNamespaceEntries(Namespace* ns) {
    for (Entry* e = ns->mFirstEntry; e; e = e->mNextEntry) {
        // One kind serves as both opening and closing marker; gInGroup tells which, and a closing
        // marker's own name and usage are not printed.
        if (e->mKind == Entry::KindGroup) {
            if (!gInGroup) {
                Con::printf("%s", "");
                Con::printf("   /*! @name %s", e->cb.mGroupName ? e->cb.mGroupName : "");
                if (e->mUsageText && *e->mUsageText) {
                    Con::printf("   ");
                    Con::printf("   %s", e->mUsageText);
                }
                Con::printf("   @{ */");
            } else {
                Con::printf("   /// @}");
                Con::printf("%s", "");
            }
            gInGroup = !gInGroup;
            continue;
        }
        if (e->mKind < Entry::KindScript && e->mKind != Entry::KindOverload) {
            Con::printf("   // got an unknown thing?? %d", int(e->mKind));
            continue;
        }
        const char* name = e->mEntryName;
        const char* type = typeName(e->mKind);
        // An overload keeps its function's name in mGroupName and has no result type of its own.
        // The type comes from the first function entry of that name in this same namespace, and
        // "unknown_overload" stays if there is none.
        if (e->mKind == Entry::KindOverload) {
            name = e->cb.mGroupName;
            type = "unknown_overload";
            for (Entry* other = ns->mFirstEntry; other && name; other = other->mNextEntry)
                if (other->mKind >= Entry::KindScript && other->mEntryName && !std::strcmp(other->mEntryName, name)) {
                    type = typeName(other->mKind);
                    break;
                }
        }
        std::string args, comment;
        splitUsage(e->mUsageText, name, args, comment);
        // A usage written as a prototype, such as "add(a, b);", leaves just ";" after the split,
        // which is not worth a comment line.
        if (!comment.empty() && comment[0] != ';')
            Con::printf("   /*! %s */", comment.c_str());
        Con::printf("   %s%s %s(%s) {}", "virtual ", type, name ? name : "", args.c_str());
    }
}

// Follows the parent chain up from the global namespace and prints every link's entries in one
// block, package layers included.
void Namespace::dumpFunctions() {
    Con::printf("namespace Global {");
    for (Namespace* ns = global(); ns; ns = ns->mParentNs)
        printNamespaceEntries(ns);
    Con::printf("};");
    Con::printf("%s", "");
}

void Namespace::dumpClasses() {
    // Lookup tables are rebuilt on the next lookup.
    trashCache();
    Con::ObjectModel* model = Con::getObjectModel();
    // Ancestors come first, so a class is printed after the one it derives from.
    for (Namespace* ns : classOrder()) {
        if (!ns->mNamespaceName)
            continue;
        const char* parent = ns->mParentNs ? ns->mParentNs->mNamespaceName : nullptr;
        // A namespace with neither entries nor a class record matters only as a link in the
        // hierarchy: with a parent it becomes a stub, without one it is left out.
        if (!ns->mFirstEntry && !ns->mClassRecord) {
            if (!ns->mParentNs)
                continue;
            Con::printf("/// Stub class");
            Con::printf("/// ");
            Con::printf("/// @note This is a stub class to ensure a proper class hierarchy. No ");
            Con::printf("///       information was available for this class.");
            Con::printf("class  %s : public %s {", ns->mNamespaceName, parent ? parent : "");
            Con::printf("  public:");
            Con::printf("};");
            Con::printf("%s", "");
            continue;
        }
        if (ns->mParentNs)
            Con::printf("class  %s : public %s {", ns->mNamespaceName, parent ? parent : "");
        else
            Con::printf("class  %s {", ns->mNamespaceName);
        Con::printf("  public:");
        printNamespaceEntries(ns);
        if (ns->mClassRecord && model)
            printFields(model, ns->mClassRecord);
        Con::printf("};");
        Con::printf("%s", "");
    }
}
