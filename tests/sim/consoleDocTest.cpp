// The documentation dump of the class namespaces: class records with their fields, script and
// native methods, stub classes and package layers, each checked against its transcript.
#include "simTestSupport.h"

#include "console/consoleConstructor.h"
#include "testClasses.h"

#include <string>

// Checks the text that dumpConsoleClasses prints for class namespaces. Each test builds its
// namespaces in script through dumpClasses, which returns the transcript of the dump alone.
// classBlock then cuts one class out of that text for an exact comparison, and headerAt gives
// header positions, so that the order of parents and children can be compared as plain offsets.
// The empty native method registered here gives the first test a native entry to expect beside a
// script one.
ConsoleMethod(DocumentedObject, aim, void, 2, 2, "") {}

namespace {

// Lines are cleared between the setup and the dump, so whatever the setup prints stays out of the
// returned text.
std::string dumpClasses(const char* setup) {
    Con::evaluate(setup);
    simtest::clearLines();
    Con::evaluate("dumpConsoleClasses();");
    return simtest::transcript();
}

// The block of one class (or stub class), from its first line to its empty last line.
std::string classBlock(const std::string& dump, const std::string& name) {
    // The space after the name keeps longer names from matching: a search for DocRide would not
    // stop at DocRider.
    size_t at = dump.find("class  " + name + " ");
    if (at == std::string::npos)
        return "";
    // The nearest stub note above the header belongs to this class only if no block closes between
    // the two. When the note heads an earlier class, that class's closing brace comes before the
    // header and the start stays where it is.
    size_t stub = dump.rfind("/// Stub class\n", at);
    if (stub != std::string::npos && dump.find("};", stub) > at)
        at = stub;
    size_t end = dump.find("};\n\n", at);
    // The 4 covers the closing brace, its semicolon and two newlines, so the empty last line is
    // part of the block.
    return end == std::string::npos ? dump.substr(at) : dump.substr(at, end + 4 - at);
}

// A class that is not in the dump gives npos, the largest size_t, so it fails as the left side of
// EXPECT_LT.
size_t headerAt(const std::string& dump, const std::string& name) {
    return dump.find("class  " + name + " ");
}

} // namespace

class ConsoleDocTest : public simtest::SimTest {};

TEST_F(ConsoleDocTest, ClassWithMethodsAndFieldsFollowsItsAncestors) {
    // probe is declared with %x, yet the expected text has empty parentheses. A script method
    // shows Script as its result type, where the native aim shows void.
    std::string dump = dumpClasses("function DocumentedObject::probe(%this, %x) {}");
    EXPECT_EQ(classBlock(dump, "DocumentedObject"), R"(class  DocumentedObject : public SimObject {
  public:
   virtual Script probe() {}
   virtual void aim() {}

   /*! @name SimBase
   @{ */
   /*!
    */
   bool canSaveDynamicFields;
   /*!
    */
   string internalName;
   /*!
   
   Group hierarchy parent of the object.
    */
   SimObjectPtr parentGroup;
   /// @}


   /*! @name Namespace Linking
   @{ */
   /*!
   
   Script SuperClass of object.
    */
   string superclass;
   /*!
   
   Script Class of object.
    */
   string class;
   /// @}


   /*! @name Search
   
   How deep to look.
   @{ */
   /*!
   
   Plies to search.
    */
   int depth;
   /// @}

   /*!
    */
   string label;
   /*!
   @deprecated This member is deprecated, which means that its value is always undefined.
    */
   deprecated oldDepth;
   /*!
    */
   <unknown> odd;
};

)");
    // Every class comes after its parent; the global namespace is not a class.
    EXPECT_LT(headerAt(dump, "SimObject"), headerAt(dump, "DocumentedObject"));
    EXPECT_LT(headerAt(dump, "SimObject"), headerAt(dump, "SimSet"));
    EXPECT_LT(headerAt(dump, "SimSet"), headerAt(dump, "SimGroup"));
    // SimObject has no parent to print, so the brace directly follows its name.
    EXPECT_EQ(dump.find("class  SimObject {\n"), headerAt(dump, "SimObject"));
    EXPECT_EQ(dump.find("namespace Global"), std::string::npos);
}

TEST_F(ConsoleDocTest, NamespacesMadeOnlyByLinksAreStubClasses) {
    // One object creates the whole chain: its name DocKnight links to the class DocRider, that to
    // the superclass DocPiece, and that to ScriptObject. No function is defined in any of the
    // three.
    std::string dump = dumpClasses(R"(new ScriptObject(DocKnight) { class = "DocRider"; superclass = "DocPiece"; };)");
    EXPECT_EQ(classBlock(dump, "DocRider"), "/// Stub class\n"
                                            "/// \n"
                                            "/// @note This is a stub class to ensure a proper class hierarchy. No \n"
                                            "///       information was available for this class.\n"
                                            "class  DocRider : public DocPiece {\n"
                                            "  public:\n"
                                            "};\n"
                                            "\n");
    EXPECT_NE(classBlock(dump, "DocPiece").find("class  DocPiece : public ScriptObject {"), std::string::npos);
    EXPECT_NE(classBlock(dump, "DocKnight").find("class  DocKnight : public DocRider {"), std::string::npos);
    EXPECT_LT(headerAt(dump, "ScriptObject"), headerAt(dump, "DocPiece"));
    EXPECT_LT(headerAt(dump, "DocPiece"), headerAt(dump, "DocRider"));
    EXPECT_LT(headerAt(dump, "DocRider"), headerAt(dump, "DocKnight"));
}

TEST_F(ConsoleDocTest, ActivePackageLayerNamesTheClassAsItsOwnParent) {
    std::string dump = dumpClasses(R"(
        function DocBishop::slide(%this) { return "plain"; }
        new ScriptObject() { class = "DocBishop"; };
        package DocPack { function DocBishop::slide(%this) { return "packaged"; } function DocBishop::fly(%this) {} };
        activatePackage(DocPack);
    )");
    // The class shows the package's methods; the layer beneath (the plain methods) is not dumped.
    EXPECT_EQ(classBlock(dump, "DocBishop"), "class  DocBishop : public DocBishop {\n"
                                             "  public:\n"
                                             "   virtual Script fly() {}\n"
                                             "   virtual Script slide() {}\n"
                                             "};\n"
                                             "\n");
    // Equal first and last positions mean that the header is printed once, although two layers
    // carry the name.
    EXPECT_EQ(dump.find("class  DocBishop "), dump.rfind("class  DocBishop "));
    Con::evaluate("deactivatePackage(DocPack);");
    // Without this the first dump would still be in the transcript, and classBlock would return
    // its block instead of the new one.
    simtest::clearLines();
    Con::evaluate("dumpConsoleClasses();");
    dump = simtest::transcript();
    EXPECT_EQ(classBlock(dump, "DocBishop"), "class  DocBishop : public ScriptObject {\n"
                                             "  public:\n"
                                             "   virtual Script slide() {}\n"
                                             "};\n"
                                             "\n");
    // Lookups work again after the dump threw their tables away.
    EXPECT_EQ(Con::evaluate("$b = new ScriptObject() { class = \"DocBishop\"; }; return $b.slide();"),
              std::string("plain"));
}
