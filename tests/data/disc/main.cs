exec("data/ui.cs");
