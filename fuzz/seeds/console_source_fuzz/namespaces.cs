// Namespaces, Parent:: calls and backtrace.
function Base::hello(%this) { return "base hello"; }
function Base::who() { return "base"; }
function Derived::who() { return "derived then " @ Parent::who(); }
linkNamespaces("Base", "Derived");
echo(Derived::who());
echo(Derived::hello());
echo(Base::who());
function Outer::call() { backtrace(); return Inner::call(); }
function Inner::call() { backtrace(); return "inner"; }
echo(Outer::call());
backtrace();
function Lonely::who() { return Parent::who(); }
echo("[" @ Lonely::who() @ "]");
echo("[" @ NoSuchSpace::who() @ "]");
function GLOBALCASE() { return "names ignore case"; }
echo(globalCase());
echo(derived::WHO());
