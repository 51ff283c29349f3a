namespace QB50 { int SkeletonProbe() { return 1; } }
