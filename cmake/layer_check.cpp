// An empty program: each layer check links one layer's whole library into it, and the link is the check.
int main() { return 0; }
