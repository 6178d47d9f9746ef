// Hosts the board libraries' shared precompiled headers.
