/*
 * Forwards the platform's entry point, wWinMain or main, to zindle_main, whose 0 becomes the exit
 * code.
 */
#ifdef _WIN32
#include <windows.h>
#endif

int zindle_main() { return 0; }

#ifdef _WIN32
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return zindle_main(); }
#else
int main() { return zindle_main(); }
#endif
