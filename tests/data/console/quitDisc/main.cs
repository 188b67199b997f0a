// Entry script that asks to quit and then goes on: the request takes effect when it returns.
quit();
echo("after quit");
