// The screens that show the locations: they borrow the current scene's scene from the scene store while they are
// current and hand it back, saved, when the player walks on. TCommonScreen shows ordinary locations and the map.
#pragma once

#include "core/runtime/str.h"
#include "game/shell/scene_screen.h"

namespace QB50 {

struct SceneSlot;

// The map scene's file, loaded at position 3 of the current screen.
inline constexpr const char* kMapSceneFile = "scenes/map/map.sxm";
inline constexpr int kSceneSoundGroup = 110;

// The location's ambient and music schemes ("silent" for one it has none of).
void PlaySlotSchemes(const SceneSlot& slot);

class TCommonScreen : public TBaseScreen {
 public:
  ~TCommonScreen() override;

  const char* GetClassName() const override { return "TCommonScreen"; }
  bool OnMouseDown(const TPoint& p) override;
  bool OnKeyDown(int key, int modifiers) override;
  void Update(double ms) override { TSceneScreen::Update(ms); }
  void ResumeSounds() override;
  void PauseSounds() override;
  bool Activate() override;
  bool Deactivate() override;

  void OpenMap(bool open);
  void OnMapButtonClick(int n);
  void OnUIControlMessage(const str& message, const str& argument, int x, int y);
  // Ends a dialog running at position 2: its objects enter "end_dialog" and its scene leaves.
  void EndDialog();
};

// The slot of the current scene (the location graph's current state), or null.
SceneSlot* CurrentSceneSlot();
// Puts the slot's scene at position 0 of the screen (the scene there leaves without being deleted).
void BorrowSlotScene(TSceneScreen& screen, SceneSlot* slot);
// Moves the slot's scene to position 1 of the screen, saves it into the slot and lets it play its leaving state;
// the scene that played there before is deleted.
void ReturnSlotScene(TSceneScreen& screen, SceneSlot* slot);
// A screen going away lets go of a scene it borrowed from the scene store: the store deletes that one.
void ReleaseBorrowedScenes(TSceneScreen& screen);
// Binds the lock callbacks and "OnDeleteScene" in the scene's script.
void BindLocationCallbacks(TScene* scene);
void OnBlockPortalArrows(int n);
void OnBlockSceneMask(int n);
void OnBlockButtons(int n);

// Registers "TCommonScreen" and "TMinigameScreen" with the screen registry (again is harmless).
void RegisterLocationScreens();

}  // namespace QB50
