-- The demo's preload list: the spinner animation on its own, and two of the demo images packed into an atlas.
demo = {
  "anim/spinner",
  AsAtlas{ name = "demo_atlas", "images/tile", "images/badge" },
}
