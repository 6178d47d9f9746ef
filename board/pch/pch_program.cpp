// Hosts the board programs' shared precompiled headers.
int main() { return 0; }
