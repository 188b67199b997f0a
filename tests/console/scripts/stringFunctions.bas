rem Built-in string and list functions; each line shows its result between brackets ("rem" starts names like removeWord).
function show(%label, %value) echo(%label @ " [" @ %value @ "]") end

show("strcmp", (strcmp("abc", "abd") < 0) SPC (strcmp("b", "a") > 0) SPC strcmp("x", "x"))
show("stricmp", stricmp("ABC", "abc"))
show("strlen", strlen("hello") SPC strlen(""))
show("strstr", strstr("hello", "ll") SPC strstr("hello", "z"))
show("strpos", strpos("abcabc", "c") SPC strpos("abcabc", "c", 3) SPC strpos("abc", "c", 9) SPC strpos("abc", "a", -1))
show("ltrim", ltrim(" \t x y "))
show("rtrim", rtrim(" x y \n"))
show("trim", trim("  x  "))
show("stripChars", stripChars("a-b_c-d", "-_"))
show("strlwr", strlwr("MiXeD"))
show("strupr", strupr("MiXeD"))
show("strchr", strchr("path/to/file", "/") @ "|" @ strchr("abc", "z"))
show("strreplace", strreplace("aaa", "aa", "b") @ "|" @ strreplace("abc", "", "x") @ "|" @ strreplace("a.b.c", ".", "::"))
show("getSubStr", getSubStr("hello", 2, 100) @ "|" @ getSubStr("hello", 9, 1) @ "|" @ getSubStr("hello", 1, 3))
show("getSubStr negative", getSubStr("hello", -1, 2))
show("stripTrailingSpaces", stripTrailingSpaces("abc_ _"))
show("getWord", getWord("a  b", 1) @ "|" @ getWord("a  b", 2) @ "|" @ getWord("a b", 5))
show("getWordCount", getWordCount("a  b") SPC getWordCount("") SPC getWordCount(" ") SPC getWordCount("a b ") SPC getWordCount("a\tb\nc"))
show("setWord", setWord("", 2, "x") @ "|" @ setWord("a b c", 1, "B") @ "|" @ setWord("a", 1, "z"))
show("removeWord", removeWord("a b c", 2) @ "|" @ removeWord("a b c", 5) @ "|" @ removeWord("a b c", 0) @ "|" @ removeWord("a b c", 1))
show("getWords", getWords("a b c d", 1, 2) @ "|" @ getWords("a b c d", 2) @ "|" @ getWords("a b c d", 3, 1) @ "|" @ getWords("a b", 5))
show("getFieldCount", getFieldCount("a\tb"))
show("getField", getField("a b\tc d", 1) @ "|" @ getFields("x\ty\tz", 1))
show("setField", strreplace(setField("a", 2, "c"), "\t", "<T>"))
show("removeField", removeField("a\tb\tc", 1))
show("records", getRecordCount("one\ntwo words\n") SPC getRecord("one\ntwo words", 1))
show("setRecord", strreplace(setRecord("one", 1, "two"), "\n", "<N>"))
show("removeRecord", strreplace(removeRecord("one\ntwo\nthree", 2), "\n", "<N>"))
show("firstWord", firstWord("first second third") @ "|" @ firstWord("alone"))
show("restWords", restWords("first second third") @ "|" @ restWords("alone"))
show("detag", detag("plain") @ "|" @ getTag("plain"))
show("expandEscape", expandEscape("a\tb\"c"))
show("collapseEscape", collapseEscape("x\\ty") $= "x\ty")
echo("one", "two", "three")

function tokens(%text)

   while %text !$= ""
   do
      %text = NextToken(%text, "tok", ",; ")
      echo("token [" @ %tok @ "]")
   end
end
tokens(",,alpha; beta,gamma")
$rest = NextToken("x y", "globalTok", " ")
show("global token", $globalTok @ "|" @ $rest)
