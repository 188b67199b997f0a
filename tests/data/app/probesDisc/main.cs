// The host's test probes: there with --test-probes, absent without it.
echo("probes " @ isFunction("testListEntries") @ isFunction("testHeapFigures"));
if (isFunction("testHeapFigures")) {
   echo("figures " @ getWordCount(testHeapFigures()));
   testListEntries();
}
quit();
