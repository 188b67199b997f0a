rem Namespaces, Parent:: calls and backtrace.
function Base::hello(%this) return "base hello" end
function Base::who() return "base" end
function Derived::who() return "derived then " @ Parent::who() end
linkNamespaces("Base", "Derived")
echo(Derived::who())
echo(Derived::hello())
echo(Base::who())
function Outer::call() backtrace() return Inner::call() end
function Inner::call() backtrace() return "inner" end
echo(Outer::call())
backtrace()
function Lonely::who() return Parent::who() end
echo("[" @ Lonely::who() @ "]")
echo("[" @ NoSuchSpace::who() @ "]")
function GLOBALCASE() return "names ignore case" end
echo(globalCase())
echo(derived::WHO())
