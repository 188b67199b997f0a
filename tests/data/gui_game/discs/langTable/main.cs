// Language tables as a disc's scripts meet them.
echo("BEGIN");
%t = new LangTable(Menus);
echo("add " @ %t.addLanguage("common/lang/english.lng", "English"));
echo("add " @ %t.addLanguage("common/lang/spanish.lng", "Spanish"));
echo("add " @ %t.addLanguage("common/lang/missing.lng"));
echo("current " @ %t.getCurrentLanguage() @ ", console language " @ %t.getDefaultLanguage() @ ", " @ %t.getNumLang() @ " languages");
%t.setCurrentLanguage(1);
echo("5: " @ %t.getString(5) @ ", 0: " @ %t.getString(0) @ ", 3: [" @ %t.getString(3) @ "], -1: [" @ %t.getString(-1) @ "]");
%t.addLanguage("common/lang/french.lng", "French");
%t.setCurrentLanguage(2);
echo("0: " @ %t.getString(0) @ ", 1: " @ %t.getString(1));
%t.setCurrentLanguage(0);
%t.setCurrentLanguage(7);
echo("names: " @ %t.getLangName(0) @ "|" @ %t.getLangName(2) @ "|" @ %t.getLangName(3));

$I18N::common = %t;
setCoreLangTable(Menus);
echo("core is Menus: " @ (getCoreLangTable() == %t.getId()));
setCoreLangTable(Nope);
echo("core is still Menus: " @ (getCoreLangTable() == %t.getId()));

%o = new ScriptObject();
echo("wrong object: [" @ LangTable::getNumLang(%o) @ "]");
%o.delete();
echo("wrong count: [" @ %t.getString() @ "]");

%t.delete();
echo("core after delete: " @ getCoreLangTable());
echo("END");
