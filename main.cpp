// Placeholder entry point until the Qt seam lands.
int main() { return 0; }
