namespace QB50 { int PlatformProbe() { return 1; } }
