// Entry point of the game; the full command line and main loop are being put together.
int main() { return 0; }
