// Host entry of the game: reads the host options, then hands over to the console entry.
#include <cstdio>

int main(int, char**)
{
    return 0;
}
