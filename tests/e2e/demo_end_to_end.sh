#!/usr/bin/env bash
# The demo game played end to end by the program itself: the first run names the first player and sets the
# music level in the prompt built on the engine's widgets, moves the options' music slider, starts a game (the
# pen, the purse, the noted goal), drops the ball with a bump, picks a pebble by room1's button, walks to room2
# (ten coins, the notebook, a coin, the next errand), lights the lamp (which switches on the turned sign and its
# sloped caption), buys the oil, goes back to room1 to step in the puddle (the cupboard then refuses the dirty
# hands), washes, oils the key and opens the stuck door with it, walks through to room3 (the panel's portal shows
# that way locked, then open), talks with its keeper, gives him a pebble (refused) and the coin (taken), goes
# back for the puddle and returns by the panel's portal, hears the bystanders complain and pays, washes and walks
# back to room2, saves by Escape, goes back to the game, plays
# the four games of the games room off room3 (seeded by --seed 1, so the thimble's shuffles repeat) and those of
# its upper and lower rows (the mine finder, the penalty kicks, the conveyer, the bottle roulette, the bomb), reads
# the notebook and mutes and unmutes through the options, finds the garden bed's herb, is given the map and the
# recipe by the keeper, drops the map's flag, opens the cloakroom's cell for its mushroom, brews the waking potion
# in the kitchen and gives it to the keeper, whose gate leads to the ending, whose button ends the game (the menu),
# and quits through the yes/no dialog; the second run, on the same data folder, continues the autosave made before
# the potion was given; the third switches the display mode, is refused the spyglass, buys the oil, has the panel
# speak a line and watches
# the cinema's film (two shorter runs leave pictures of it; demo_sound.sh records what the speakers get); a fifth
# run, with a fresh player, searches room2's garden bed (a hint, two finds, a save) and a sixth continues the
# search to its end; a seventh, with a fresh player, saves in the colour game after its first task and an eighth
# continues it; a ninth continues that autosave and loses the penalty kicks to three saves. The menus play the
# "main_menu" music and ambience, each room its own. Each step's state report line is checked for the screen,
# the location, what must show and what must sound, and each run's log for lines a clean run does not write.
# Usage: demo_end_to_end.sh <quaybridge> <demo folder> [part]: the part (new_game, full_screen, hidden, colour, or
# loaded: the fifth run's script with every core busy) plays alone; without one, all but loaded play.
set -uo pipefail
program=$1
demo=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
headless_env "$work"

# fresh_data: the data folder of a fresh machine (no player, no save, no log).
fresh_data() {
  rm -rf "$XDG_DATA_HOME"
  mkdir -p "$XDG_DATA_HOME"
}

# reject REPORT STEP TEXT: the report's snapshot of the step does not hold the text.
reject() {
  grep -F "\"step\":$2,\"input\"" "$1" | grep -qF -- "$3" && fail "$(basename "$1") step $2: $3 still there"
}

# The first two runs: a whole game from a fresh start to its end, then the restart that continues it.
new_game() {
  # Every frame of the demo's resource files finds the texture it names among those of its own file (a frame looks
  # no further), so that nothing is drawn without its picture.
  for res in "$demo"/assets/res/*.xml; do
    declared=$(grep -o '<texture id="[^"]*"' "$res" | sed 's/.*id="//; s/"$//')
    for used in $(grep -o '<image [^>]*texture="[^"]*"' "$res" | sed 's/.*texture="//; s/"$//' | sort -u); do
      grep -qxF -- "$used" <<<"$declared" || fail "$(basename "$res") names the texture $used but declares it not"
    done
  done

  # The first run: start -> studio splash -> intro movie (a click too early, a click that ends it) -> the first player's prompt (name typed, music slider, OK) -> menu -> options (music slider) -> new game -> room1 -> the ball dragged -> the key taken -> arrow to room2 -> lamp -> oil bought -> back to room1 -> puddle -> cupboard refused -> basin -> oil on the key -> oiled key on the door -> room3 (the keeper's talk, a pebble refused, the coin taken) -> room1 (the puddle) -> room3 by the panel's portal (a complaint, a penalty) -> room1 (basin) -> room2 -> Escape -> back -> room1 -> room3 -> games room (puzzle, thimble, colours, safe) -> room3 -> room1 -> room2 -> garden bed (the herb) -> room2 -> room1 -> room3 (map and recipe, the map's flag, the cloakroom's mushroom) -> kitchen (the brew) -> room3 -> Escape -> back -> the potion to the keeper -> the ending -> menu -> quit.
  # Seeded: one game step a frame, and the bystanders' remarks drawn from a fixed sequence.
  run_frames=10640 run_demo 1 1-new-game.txt --seed 1
  r=$work/report1.json
  if [ -f "$r" ]; then
    expect "$r" 1 '"modal_windows":["scripts/splash.lua"' '"game_state":"app_run"' '"audio":{"driver":"dummy"'
    # The studio picture stays until its time in animation steps; then the intro movie plays with its soundtrack,
    # swallows a click in its first two seconds and ends at a later one.
    expect "$r" 2 '"modal_windows":["scripts/splash.lua"'
    expect "$r" 3 '"modal_windows":["scripts/theorawnd.lua","scripts/intro.lua"'
    expect "$r" 4 '"modal_windows":["scripts/theorawnd.lua","scripts/intro.lua"' '"name":"movies/intro.ogg"'
    reject "$r" 5 '"scripts/theorawnd.lua"'
    # The first player's prompt, on the engine's widgets: a text edit for the name, sliders for the levels, OK.
    expect "$r" 6 '"modal_windows":["scripts/new_player.lua"' '"game_state":"app_run"' '"profile":""'
    expect "$r" 15 '"modal_windows":["scripts/new_player.lua"' '"profile":""'
    # OK made the player of the typed name (the main loop opens the game's window on a later frame).
    expect "$r" 16 '"profile":"Ada"'
    # Before a game the quest state is empty.
    expect "$r" 17 '"money":0,"special":[],"inventory":[],"carried":"","tasks":{"noted":[],"complete":[]}'
    # The menu plays its own music and ambience.
    expect "$r" 17 '"media":{"music":"main_menu","ambient":"main_menu"'
    expect "$r" 17 '"modal_windows":["scripts/pause_scene.lua"' '"screen":"","location":""' \
      '"id":"NewGame","class":"TInterfaceImage","state":"normal"' '"text":"New game"' '"text":"Welcome, Ada!"' \
      '"profile":"Ada"' '"id":"ResumeGame","class":"TInterfaceImage","state":"disabled"'
    # The menu's title runs round its ring; the menus show the interface's arrow.
    expect "$r" 17 '"id":"title","class":"TRoundTextObject","state":"","visible":true,"x":0,"y":0,"text":"Menu"' \
      '"cursor":{"set":"interface_cursor","state":"normal","name":"normal"}'
    # The menu's buttons click, and the one under the pointer shows its hover picture.
    expect "$r" 18 '{"name":"sounds/click.ogg","group":0,' '"id":"Options","class":"TInterfaceImage","state":"hover"'
    # The options show the music level the prompt's slider left (212 of 1000 against the scene's 1024).
    expect "$r" 19 '"modal_windows":["scripts/options_scene.lua"' \
      '"id":"music_slider","class":"TSliderImage","state":"","visible":true,"x":412,"y":390,"children":[{"id":"frailbot"' \
      '"id":"knob","class":"TSliderKnobImage","state":"","visible":true,"x":146.484375,' \
      '"id":"knob","class":"TSliderKnobImage","state":"","visible":true,"x":41.40625,'
    # The music knob went where the drag left it.
    expect "$r" 21 '"modal_windows":["scripts/options_scene.lua"' \
      '"id":"knob","class":"TSliderKnobImage","state":"","visible":true,"x":151,'
    # The knob was let go at the release: the click on OK does not carry it along.
    expect "$r" 22 '"id":"music_slider","class":"TSliderImage"' \
      '"id":"knob","class":"TSliderKnobImage","state":"","visible":true,"x":151,'
    expect "$r" 24 '"modal_windows":["main"' '"game_state":"playing","screen":"locscreen","location":"room1"' \
      '"id":"room1"' '"id":"fire","class":"TParticleObject"' '"id":"panel"' \
      '"text":"A <b>point-and-click</b> room'
    # The new game's first task gave the pen and the purse (showing no money) and noted the goal and the errand.
    expect "$r" 24 '"money":0,"special":["Pen","Purse"],"inventory":[]' \
      '"tasks":{"noted":["goal","explore"],"complete":["start"]}' '"id":"Pen","class":"TImageObject","state":"appear"' \
      '"id":"Purse","class":"TImageObject","state":"appear"' '"id":"Note","class":"TImageObject","state":"invisible"' \
      '"id":"money_message_text","class":"TTextObject","state":"appear","visible":true,"x":860,"y":745,"text":"No money"'
    # Over the key the pointer is the hand that takes, and the key's hint shows its name.
    expect "$r" 24 '"cursor":{"set":"game_cursor","state":"normal_pick","name":"normal_pick"}' \
      '"id":"object_hint_text","class":"TTextObject","state":"appear","visible":true,"x":300,"y":330,"text":"A rusty key"'
    # Room1's music and ambience, and the fire's crackle among the scene sounds.
    expect "$r" 24 '"media":{"music":"room1","ambient":"room1"' '{"name":"sounds/room1_theme.ogg","group":200,' \
      '{"name":"sounds/wind.ogg","group":100,' '{"name":"sounds/fire.ogg","group":110,'
    # The ball stays where it was dropped, and bumps there.
    expect "$r" 25 '"location":"room1"' '"id":"knob","class":"TSliderKnobImage","state":"bump","visible":true,"x":301,"y":30' \
      '{"name":"sounds/bump.ogg","group":0,'
    # Room1's button ran the inventory event that picks a pebble; under the pointer it shows its hover picture,
    # and the pointer left the key as the arrow again (its hint gone).
    expect "$r" 26 '"location":"room1"' '"inventory":[{"item":"pebble","frame":"pebble","count":1}]' \
      '"tasks":{"noted":["goal","explore"],"complete":["start"]}' '"id":"pick_button","class":"TInterfaceImage","state":"hover"' \
      '"cursor":{"set":"game_cursor","state":"pick_normal","name":"pick_normal"}' \
      '"id":"object_hint_text","class":"TTextObject","state":"disappear"'
    # The key went from the floor into the inventory box, nothing stays on the cursor.
    expect "$r" 27 '"location":"room1"' \
      '"inventory":[{"item":"pebble","frame":"pebble","count":1},{"item":"key","frame":"key","count":1}],"carried":""' \
      '"id":"key","class":"TPickObject","state":"success_action","visible":false' \
      '"id":"InventoryBox","class":"TInventoryBoxObject"' '"class":"TCommonInventoryObject"'
    # Walking to room2 finished the errand: ten coins (the purse opens), the notebook, a coin, the next errand.
    expect "$r" 28 '"screen":"locscreen","location":"room2"' '"id":"room2"' \
      '"money":10,"special":["Note","Pen","Purse"],"inventory":[{"item":"pebble","frame":"pebble","count":1},{"item":"key","frame":"key","count":1},{"item":"coin","frame":"coin","count":1}]' \
      '"tasks":{"noted":["goal","explore","light"],"complete":["explore","start"]}' \
      '"id":"Note","class":"TImageObject","state":"appear"' '"id":"note_snd","class":"TImageObject","state":"note_done"' \
      '"id":"purse_anim","class":"TImageObject","state":"purse_opening_add"' '"text":"10 coins"' \
      '"id":"addmoney_message_text","class":"TTextObject","state":"appear_timer","visible":true,"x":760,"y":700,"text":"+10 coins"'
    # Room2's bent sheet.
    expect "$r" 28 '"id":"sheet","class":"TSpaceMeshImageObject","state":"","visible":true,"x":330,"y":590'
    # Room2's sign turned in depth, its linked text and its sloped caption wait for the lamp ...
    expect "$r" 28 '"id":"sign","class":"TPseudo3DImage","state":"off"' '"id":"sign_text","class":"TPseudo3DText"' \
      '"id":"sign_caption","class":"TSlopeTextObject","state":"off"'
    expect "$r" 29 '"location":"room2"' '"id":"lamp","class":"TInterfaceImage","state":"on"'
    # ... whose light switches them on through the state-update object beside them.
    expect "$r" 29 '"id":"sign","class":"TPseudo3DImage","state":"on"' '"id":"sign_text","class":"TPseudo3DText"' \
      '"id":"sign_caption","class":"TSlopeTextObject","state":"on"' '"id":"sign_switch","class":"TUpdateStatesObject","state":"on"'
    # The lamp's switch sounds.
    expect "$r" 29 '{"name":"sounds/switch.ogg","group":0,'
    # The oil was bought: five coins went, the bottle is in the inventory.
    expect "$r" 30 '"location":"room2"' '"money":5,' \
      '{"item":"coin","frame":"coin","count":1},{"item":"oil","frame":"oil","count":1}],"carried":""' \
      '"id":"oil","class":"TBuyObject","state":"success_action","visible":false' \
      '"id":"addmoney_message_text","class":"TTextObject","state":"appear_timer","visible":true,"x":760,"y":700,"text":"-5 coins"'
    # Room2's music and ambience, a second after the walk; room1's fire went with its scene, and the scene sounds are
    # back at full volume.
    expect "$r" 30 '"media":{"music":"room2","ambient":"room2","groups":{"100":0.0,"101":0.732421875,"110":0.732421875,'
    expect_not "$r" 30 '"sounds/fire.ogg"' '"sounds/wind.ogg"' '"sounds/room1_theme.ogg"'
    # Back in room1: its stuck door, the arrow above it, the puddle, the wash basin and the cupboard.
    expect "$r" 31 '"location":"room1"' '"id":"door","class":"TInventoryActionObject","state":"stuck"' \
      '"id":"doorway","class":"TMetroButtonObject"' '"id":"puddle","class":"TShitObject"' \
      '"id":"basin","class":"TAntiShitObject"' '"id":"cupboard","class":"TPickObject","state":"closed"'
    # Stepping in the puddle dirties the hands: "Excrement" among the special items, its scroll on the panel, the
    # puddle given to nobody's inventory.
    expect "$r" 32 '"special":["Excrement","Note","Pen","Purse"]' '"id":"Govno","class":"TImageObject","state":"govno_appear"' \
      '"inventory":[{"item":"pebble","frame":"pebble","count":1},{"item":"key","frame":"key","count":1},{"item":"coin","frame":"coin","count":1},{"item":"oil","frame":"oil","count":1}]'
    # The cupboard refuses dirty hands: it stays closed and gives nothing.
    expect "$r" 33 '"special":["Excrement","Note","Pen","Purse"]' '"id":"cupboard","class":"TPickObject","state":"closed","visible":true' \
      '{"item":"oil","frame":"oil","count":1}],"carried":""'
    # The wash basin cleans them, and the scroll goes.
    expect "$r" 34 '"special":["Note","Pen","Purse"]' '"id":"Govno","class":"TImageObject","state":"govno_disappear"'
    # The oil is carried out of the box, then put on the key there: the task makes the oiled key of both.
    expect "$r" 35 '"carried":"oil"' '"tasks":{"noted":["goal","explore","light"],"complete":["explore","start"]}'
    expect "$r" 36 '"inventory":[{"item":"pebble","frame":"pebble","count":1},{"item":"coin","frame":"coin","count":1},{"item":"oiled_key","frame":"oiled_key","count":1}],"carried":""' \
      '"complete":["explore","oiled_key","start"]'
    # The oiled key put on the stuck door opens it, and is used up.
    expect "$r" 37 '"carried":"oiled_key"'
    expect "$r" 38 '"inventory":[{"item":"pebble","frame":"pebble","count":1},{"item":"coin","frame":"coin","count":1}],"carried":""' \
      '"complete":["explore","oiled_key","open_door","start"]' '"id":"door","class":"TInventoryActionObject","state":"success_action"'
    # The arrow above the open door leads to room3 (the study, below); its arrow walks back to room1, whose basin
    # washes the hands dirtied again, and room1's arrow on to room2.
    expect "$r" 39 '"screen":"slidetalkscreen","location":"room3"' '"id":"room3"' '"text":"The <i>study</i>"'
    expect "$r" 54 '"location":"room1"' '"id":"door","class":"TInventoryActionObject","state":"success_action"'
    expect "$r" 55 '"location":"room1"' '"special":["Note","Pen","Purse"]'
    expect "$r" 56 '"location":"room2"' '"money":3,'
    expect "$r" 57 '"modal_windows":["scripts/pause_scene.lua"' '"screen":"locscreen","location":"room2"' \
      '"media":{"music":"main_menu","ambient":"main_menu"'
    # In play the menu offers the way back to the game instead of a new game.
    expect "$r" 58 '"modal_windows":["scripts/pause_scene.lua"' \
      '"id":"NewGame","class":"TInterfaceImage","state":"disabled"' \
      '"id":"ResumeGame","class":"TInterfaceImage","state":"normal"'
    # Back in the game, room2's music and ambience again.
    expect "$r" 60 '"modal_windows":["main"' '"game_state":"playing","screen":"locscreen","location":"room2"' \
      '"media":{"music":"room2","ambient":"room2"'
    # The yes quit the program before its last frame.
    end=$(grep -F '"step":0,"input"' "$r" | sed -n 's/^{"frame":\([0-9]*\),.*/\1/p')
    { [ -n "$end" ] && [ "$end" -lt 9000 ]; } || fail "the first run did not quit by its yes (ended at frame '$end')"
  fi

  # The first run in the study: the panel's portal to room3, the keeper's talk and what is given to him, and the
  # bystanders' talk. Each step's quest state is checked whole: the running dialog, the tasks, the inventory, the
  # money and the special items.
  if [ -f "$r" ]; then
    # The panel's portal shows the way through room1's door locked until the oiled key opens it, then open; room2
    # has no such way.
    expect "$r" 31 '"location":"room1"' '"id":"portal_room3_sign","class":"TImageObject","state":"forbidden_room3","visible":true'
    expect "$r" 30 '"location":"room2"' '"id":"portal_room3_sign","class":"TImageObject","state":"invisible","visible":false'
    expect "$r" 38 '"location":"room1"' '"id":"portal_room3_sign","class":"TImageObject","state":"allowed_room3","visible":true'
    pebble='{"item":"pebble","frame":"pebble","count":1}'
    coin='{"item":"coin","frame":"coin","count":1}'
    told='"tasks":{"noted":["goal","explore","light","brew_potion"],"complete":["explore","keeper_way","oiled_key","open_door","start"]}'
    paid='"tasks":{"noted":["goal","explore","light","brew_potion"],"complete":["explore","keeper_paid","keeper_way","oiled_key","open_door","start"]}'
    clean='"special":["Note","Pen","Purse"]'
    dirty='"special":["Excrement","Note","Pen","Purse"]'
    # Room3 is the slide-talk screen; the keeper waits, no dialog runs.
    expect "$r" 39 '"screen":"slidetalkscreen","location":"room3"' "\"money\":5,$clean,\"inventory\":[$pebble,$coin]" \
      '"tasks":{"noted":["goal","explore","light"],"complete":["explore","oiled_key","open_door","start"]},"dialog":""' \
      '"id":"keeper","class":"TAppliableDialogLauncherFailNotify","state":"fms_idle"'
    # Talking: the way out, then the potion to brew, which notes the task; the third click puts the talk away.
    expect "$r" 40 '"tasks":{"noted":["goal","explore","light"],"complete":["explore","oiled_key","open_door","start"]},"dialog":"keeper"' \
      "\"money\":5,$clean,\"inventory\":[$pebble,$coin]" '"id":"keeper","class":"TAppliableDialogLauncherFailNotify","state":"fms_told"' \
      '"id":"keeper_talk","class":"TTextObject","state":"idle_apply_talk_success","visible":true,"x":512,"y":570,"text":"The gate out of this house opens only for a <i>waking potion</i>."'
    expect "$r" 41 "$told,\"dialog\":\"keeper\"" "\"money\":5,$clean,\"inventory\":[$pebble,$coin]" \
      '"id":"keeper_talk","class":"TTextObject","state":"brew"'
    expect "$r" 42 "$told,\"dialog\":\"\"" "\"money\":5,$clean,\"inventory\":[$pebble,$coin]" \
      '"id":"keeper","class":"TAppliableDialogLauncherFailNotify","state":"fms_told"'
    # The pebble is carried to him and refused: his fail state, the refusal said, the pebble kept.
    expect "$r" 43 "$told,\"dialog\":\"\"" "\"money\":5,$clean,\"inventory\":[$pebble,$coin],\"carried\":\"pebble\""
    expect "$r" 44 "$told,\"dialog\":\"keeper\"" "\"money\":5,$clean,\"inventory\":[$pebble,$coin],\"carried\":\"\"" \
      '"id":"keeper","class":"TAppliableDialogLauncherFailNotify","state":"fms_told_wrong"' \
      '"id":"keeper_figure","class":"TImageObject","state":"cross"' \
      '"id":"keeper_talk","class":"TTextObject","state":"told_apply_fail","visible":true,"x":512,"y":570,"text":"That is not what I asked for."'
    expect "$r" 45 "$told,\"dialog\":\"\"" "\"money\":5,$clean,\"inventory\":[$pebble,$coin]"
    # The coin is taken: it leaves the inventory, his success line is said and his machine moves on. A bystander
    # has made a remark of his own meanwhile.
    expect "$r" 46 "$told,\"dialog\":\"\"" "\"money\":5,$clean,\"inventory\":[$pebble,$coin],\"carried\":\"coin\""
    expect "$r" 47 "$paid,\"dialog\":\"keeper\"" "\"money\":5,$clean,\"inventory\":[$pebble],\"carried\":\"\"" \
      '"id":"keeper","class":"TAppliableDialogLauncherFailNotify","state":"fms_paid"' \
      '"id":"keeper_talk","class":"TTextObject","state":"told_apply_coin_success","visible":true,"x":512,"y":570,"text":"Thank you! A herb from the garden bed, and the pot does the rest."' \
      '"class":"TDialogCloud","state":"","visible":true,"x":-90,"y":-120,"text":"Somebody left the kettle on."'
    expect "$r" 48 "$paid,\"dialog\":\"\"" "\"money\":5,$clean,\"inventory\":[$pebble]"
    # Out to room1 and into the puddle; the door's arrow refuses dirty hands, the panel's portal takes them in.
    expect "$r" 49 '"location":"room1"' "$paid,\"dialog\":\"\"" "\"money\":5,$clean,\"inventory\":[$pebble]"
    expect "$r" 50 '"location":"room1"' "$paid,\"dialog\":\"\"" "\"money\":5,$dirty,\"inventory\":[$pebble]"
    expect "$r" 51 '"screen":"slidetalkscreen","location":"room3"' "$paid,\"dialog\":\"\"" "\"money\":5,$dirty,\"inventory\":[$pebble]"
    # The first complaint, from behind a mask; later a paying one: two coins go from the purse.
    expect "$r" 52 "$paid,\"dialog\":\"\"" "\"money\":5,$dirty,\"inventory\":[$pebble]" \
      '"id":"respirator","class":"TImageObject","state":"appear","visible":true' '"text":"What is that smell?"'
    expect_not "$r" 52 '"text":"Pay up for the cleaning!"'
    expect "$r" 53 "$paid,\"dialog\":\"\"" "\"money\":3,$dirty,\"inventory\":[$pebble]" \
      '"text":"Pay up for the cleaning!"' '"id":"money_message_text","class":"TTextObject","state":"appear","visible":true,"x":860,"y":745,"text":"3 coins"'
  fi

  # The games room off room3 (its steps counted from the block's start in the play script): each game is entered
  # through its door and left by its panel's Back button.
  if [ -f "$r" ]; then
    g=$(step_after "$demo/play/1-new-game.txt" "The games room (the steps counted on from here)")
    expect "$r" $((g + 1)) '"screen":"slidetalkscreen","location":"room3"' '"id":"games_door","class":"TMetroButtonObject"'
    expect "$r" $((g + 2)) '"screen":"locscreen","location":"games_room"' '"id":"puzzle_door"' '"id":"safe_door"'
    # The puzzle's entry opens its task: the three pieces are offered in the panel, their places faint.
    expect "$r" $((g + 3)) '"screen":"puzzlescreen","location":"games_puzzle"' \
      '"id":"gear","class":"TPuzzlePickObject","state":"appear","visible":true,"x":640,"y":720' \
      '"id":"wheel","class":"TPuzzlePickObject","state":"appear","visible":true,"x":400,"y":720' \
      '"id":"gear","class":"TPuzzleDropObject","state":"normal"'
    expect "$r" $((g + 4)) '"id":"gear","class":"TPuzzleDropObject","state":"success_action"' \
      '"id":"gear","class":"TPuzzlePickObject","state":"success_action","visible":false' \
      '"id":"spring","class":"TPuzzleDropObject","state":"normal"'
    expect_not "$r" $((g + 5)) '"clockwork"'
    expect "$r" $((g + 6)) '"id":"wheel","class":"TPuzzleDropObject","state":"success_action"'
    expect_complete "$r" $((g + 6)) clockwork
    expect "$r" $((g + 7)) '"screen":"locscreen","location":"games_room"'
    # The thimble: a stake on the ball's cup wins two coins, one on an empty cup loses two.
    expect "$r" $((g + 8)) '"screen":"thimblescreen","location":"games_thimble"' '"money":3,' \
      '"id":"cup2","class":"MinigameThimbleGlass","state":"start_init"' \
      '"id":"money_message_text","class":"TTextObject","state":"","visible":true,"x":512,"y":140,"text":"3 coins"'
    expect "$r" $((g + 9)) '"money":5,' '"id":"cup2","class":"MinigameThimbleGlass","state":"start_pick"' \
      '"id":"money_message_text","class":"TTextObject","state":"","visible":true,"x":512,"y":140,"text":"5 coins"'
    expect "$r" $((g + 11)) '"money":3,' '"id":"cup3","class":"MinigameThimbleGlass","state":"start_pick"' \
      '"id":"money_message_text","class":"TTextObject","state":"","visible":true,"x":512,"y":140,"text":"3 coins"'
    expect "$r" $((g + 12)) '"screen":"locscreen","location":"games_room"' '"money":3,'
    # The colour mixing: blue, then red makes violet, which the glass takes (the first task); the key (the second).
    expect "$r" $((g + 13)) '"screen":"colourscreen","location":"games_colour"' \
      '"id":"glass","class":"TColorDropObject","state":"idle"'
    expect "$r" $((g + 14)) '"id":"glass","class":"TColorDropObject","state":"ac_glass_clean_blue"'
    expect "$r" $((g + 15)) '"id":"glass","class":"TColorDropObject","state":"ac_glass_mix_violet"' \
      '"id":"red","class":"TColorPickObject","state":"ac_glass_mix_violet"'
    expect "$r" $((g + 16)) '"id":"glass","class":"TColorDropObject","state":"active"'
    expect_complete "$r" $((g + 16)) mix_violet
    expect_not "$r" $((g + 16)) '"turn_key"'
    expect "$r" $((g + 17)) '"id":"key","class":"TMinigameColorKeyObject","state":"key_state_1"'
    expect_complete "$r" $((g + 17)) mix_violet turn_key
    expect "$r" $((g + 18)) '"screen":"locscreen","location":"games_room"'
    # The safe: a hint shows the first digit and starts the countdown; the second, once it has run (5 s), the
    # next; the handle opens the safe.
    expect "$r" $((g + 19)) '"screen":"safescreen","location":"games_safe"' \
      '"id":"digit1","class":"TImageObject","state":"invisible"' '"id":"hint_btn","class":"TInterfaceImage","state":"normal"'
    expect "$r" $((g + 20)) '"id":"digit1","class":"TImageObject","state":"appear"' \
      '"id":"mark1","class":"TImageObject","state":"hint"' '"id":"digit2","class":"TImageObject","state":"invisible"' \
      '"id":"hint_btn","class":"TInterfaceImage","state":"disabled"' \
      '"id":"hint_timer","class":"TTextObject","state":"visible","visible":true,"x":920,"y":686,"text":"00:04"'
    expect "$r" $((g + 22)) '"id":"digit2","class":"TImageObject","state":"appear"' \
      '"id":"digit3","class":"TImageObject","state":"invisible"'
    expect "$r" $((g + 23)) '"id":"action_object","class":"TImageObject","state":"activate"' \
      '"id":"hint_timer","class":"TTextObject","state":"invisible"'
    expect "$r" $((g + 24)) '"screen":"locscreen","location":"games_room"'
    # The way back follows the games added after the safe.
    w=$(step_after "$demo/play/1-new-game.txt" "The way back (counted on from here)")
    expect "$r" "$w" '"screen":"slidetalkscreen","location":"room3"'
    expect "$r" $((w + 2)) '"screen":"locscreen","location":"room2"' '"money":7,'
  fi

  # The games room's upper row: the mine finder, the penalty kicks and the conveyer, each entered by its door and
  # left through "exit_minigame"; none of them touches the money.
  if [ -f "$r" ]; then
    m=$(step_after "$demo/play/1-new-game.txt" "The mine finder (counted on from here)")
    hidden='"class":"TMinigameMineFinderCorrectObject","state":"invisible","visible":false'
    found='"class":"TMinigameMineFinderCorrectObject","state":"appear","visible":true'
    expect "$r" "$m" '"screen":"minesscreen","location":"games_mines"' "\"id\":\"correct_1\",$hidden"
    expect "$r" $((m + 1)) '"id":"finder","class":"TImageObject","state":"appear","visible":true,"x":512,"y":500'
    expect "$r" $((m + 2)) "\"id\":\"correct_1\",$found,\"x\":152,\"y\":234" "\"id\":\"correct_2\",$hidden"
    expect "$r" $((m + 4)) "\"id\":\"correct_3\",$found"
    expect_not "$r" $((m + 4)) '"mine_finder"'
    expect "$r" $((m + 5)) '"screen":"locscreen","location":"games_room"' '"id":"mines_door"'
    # Every visit starts a new game: the three found are hidden again.
    expect "$r" $((m + 7)) '"location":"games_mines"' "\"id\":\"correct_1\",$hidden" "\"id\":\"correct_3\",$hidden"
    expect_not "$r" $((m + 12)) '"mine_finder"'
    # The sixth of the seven solves it; the seventh stays buried.
    expect "$r" $((m + 13)) "\"id\":\"correct_6\",$found" "\"id\":\"correct_7\",$hidden"
    expect_complete "$r" $((m + 13)) mine_finder
    expect "$r" $((m + 14)) '"screen":"locscreen","location":"games_room"' '"money":3,'

    # The penalty kicks: the keeper saves the first two shots at the goal's centre and misses the third.
    k=$(step_after "$demo/play/1-new-game.txt" "The penalty kicks (counted on from here)")
    expect "$r" "$k" '"screen":"penaltyscreen","location":"games_penalty"' \
      '"id":"ball","class":"TBallImage","state":"idle","visible":true,"x":512,"y":560' \
      '"id":"penalty_1","class":"TImageObject","state":"idle"'
    expect "$r" $((k + 1)) '"id":"ball","class":"TBallImage","state":"before_fly"' \
      '"id":"goalkeeper","class":"TImageObject","state":"jump_in_center"'
    expect "$r" $((k + 2)) '"id":"penalty_1","class":"TImageObject","state":"save"' \
      '"id":"ball","class":"TBallImage","state":"before_fly","visible":true,"x":528,"y":445' \
      '"id":"goalkeeper","class":"TImageObject","state":"jump_in_center_2"'
    expect "$r" $((k + 3)) '"id":"penalty_2","class":"TImageObject","state":"save"'
    expect_not "$r" $((k + 3)) '"penalty_won"' '"id":"goalkeeper","class":"TImageObject","state":"jump_in_center_3"'
    expect "$r" $((k + 4)) '"id":"penalty_3","class":"TImageObject","state":"goal"' \
      '"id":"done_auto_exit_minigame","class":"TTextObject","state":"appear","visible":true' \
      '"id":"fail_auto_exit_minigame","class":"TTextObject","state":"hidden"'
    expect_complete "$r" $((k + 4)) penalty_won
    expect "$r" $((k + 5)) '"screen":"locscreen","location":"games_room"' '"money":3,'

    # The conveyer: a run left unpicked misses its count; on the next visit the key starts a new run, and two
    # picks reach it.
    c=$(step_after "$demo/play/1-new-game.txt" "The conveyer (counted on from here)")
    expect "$r" "$c" '"screen":"conveyerscreen","location":"games_conveyer"'
    expect "$r" $((c + 2)) '"id":"blank","class":"TTextObject","state":"appear_no","visible":true' \
      '"id":"count_anim","class":"TTextObject","state":"","visible":true,"x":800,"y":160,"text":"2"'
    expect_not "$r" $((c + 2)) '"conveyer_won"'
    expect "$r" $((c + 3)) '"screen":"locscreen","location":"games_room"'
    expect "$r" $((c + 5)) '"id":"count_anim","class":"TTextObject","state":"","visible":true,"x":800,"y":160,"text":"1"'
    expect "$r" $((c + 7)) '"id":"blank","class":"TTextObject","state":"appear_yes","visible":true' \
      '"id":"count_anim","class":"TTextObject","state":"","visible":true,"x":800,"y":160,"text":"0"'
    expect_complete "$r" $((c + 7)) conveyer_won
    expect "$r" $((c + 8)) '"screen":"locscreen","location":"games_room"' '"money":3,'
  fi

  # The bottle roulette and the bomb: a stake lost and one won back, the money where it was; the bomb set off
  # once, then defused stage by stage to its finale. Both games leave through "exit_minigame".
  if [ -f "$r" ]; then
    o=$(step_after "$demo/play/1-new-game.txt" "The bottle roulette (counted on from here)")
    expect "$r" "$o" '"screen":"roulettescreen","location":"games_roulette"' '"money":3,' \
      '"id":"money_message_text","class":"TTextObject","state":"","visible":true,"x":900,"y":710,"text":"3 coins"'
    expect "$r" $((o + 3)) '"id":"bottle","class":"TImageObject","state":"rotate"' \
      '"id":"rate_chip_2","class":"TImageObject","state":"visisble","visible":true,"x":900,"y":450'
    expect "$r" $((o + 4)) '"money":1,' '"id":"purse_anim","class":"TImageObject","state":"purse_opening"'
    expect "$r" $((o + 7)) '"money":3,' '"id":"purse_anim","class":"TImageObject","state":"purse_opening_add"' \
      '"id":"money_message_text","class":"TTextObject","state":"","visible":true,"x":900,"y":710,"text":"3 coins"'
    expect "$r" $((o + 8)) '"screen":"locscreen","location":"games_room"' '"money":3,'

    b=$(step_after "$demo/play/1-new-game.txt" "The bomb (counted on from here)")
    expect "$r" "$b" '"screen":"bombscreen","location":"games_bomb"' \
      '"id":"tool_otv","class":"TSaperToolObject","state":"visible"'
    expect "$r" $((b + 1)) '"id":"crash_bum","class":"TImageObject","state":"anim_boom"'
    expect_not "$r" $((b + 1)) '"bomb_boom"'
    # The blast reported itself, reset the game and walked out by the panel's automatic exit.
    expect "$r" $((b + 2)) '"screen":"locscreen","location":"games_room"'
    expect_complete "$r" $((b + 2)) bomb_boom
    expect "$r" $((b + 3)) '"screen":"bombscreen","location":"games_bomb"' \
      '"id":"tumbler_2","class":"TSaperSwitchObject","state":"_on"'
    expect "$r" $((b + 7)) '"id":"tool_otv","class":"TSaperToolObject","state":"start_drag"'
    expect "$r" $((b + 8)) '"id":"right_perekl","class":"TSaperDropObject","state":"active"'
    expect "$r" $((b + 9)) '"id":"tool_otv","class":"TSaperToolObject","state":"reset_action"'
    expect "$r" $((b + 12)) '"id":"tumbler_2","class":"TSaperSwitchObject","state":"_off"' \
      '"id":"tumbler_3","class":"TSaperSwitchObject","state":"_off"' \
      '"id":"tumbler_5","class":"TSaperSwitchObject","state":"_off"' \
      '"id":"tumbler_4","class":"TSaperSwitchObject","state":"_on"'
    expect_not "$r" $((b + 13)) '"bomb_defused"'
    expect "$r" $((b + 14)) '"id":"right_pr_2","class":"TSaperDropObject","state":"active"'
    expect_complete "$r" $((b + 14)) bomb_boom bomb_defused
    expect "$r" $((b + 15)) '"screen":"locscreen","location":"games_room"' '"money":3,'
    expect_complete "$r" $((b + 15)) bomb_defused bomb_finale
  fi

  # The melody: its scene starts the example, whose notes play through the sound manager as the sensor runs along
  # the example's bar; a tab clicked and then an instrument fill the row; the full row one note off plays at once,
  # shows the failure and is emptied, and the key hands the game back; the melody's row shows the success, which
  # completes "melody_won" and walks out to the games room. The money stays as it was.
  if [ -f "$r" ]; then
    q=$(step_after "$demo/play/1-new-game.txt" "The melody (counted on from here)")
    money=$(grep -F "\"step\":$q,\"input\"" "$r" | sed -n 's/.*"money":\([0-9-]*\),.*/\1/p')
    [ -n "$money" ] || fail "report1.json step $q: no money"
    for step in $(seq "$q" $((q + 66))); do
      expect "$r" "$step" "\"money\":$money,"
      if [ "$step" -lt $((q + 65)) ]; then
        expect_not "$r" "$step" '"melody_won"'
      else
        expect_complete "$r" "$step" melody_won
      fi
    done
    sensor='"id":"sensor","class":"TMinigameMelodySensor","state":"","visible":true,"x"'
    choose='"id":"choose_text","class":"TTextObject","state"'
    result='"id":"result_text","class":"TTextObject","state"'
    tab() { echo "\"id\":\"tab_button_mask_$1\",\"class\":\"TMinigameMelodyTabItem\",\"state\":\"$2\""; }
    expect "$r" "$q" '"screen":"melodyscreen","location":"games_melody"' "$sensor:-10," "$choose:\"stop\"" \
      "$result:\"stop\"" "$(tab 1 normal)" '"id":"instrument_6","class":"TMinigameMelodyInstrument","state":"idle"'
    # The example's third note (kind 7) sounds as an effect, the sensor at the third show.
    expect "$r" $((q + 1)) "$sensor:232," '{"name":"sounds/bird.ogg","group":0,'
    expect "$r" $((q + 2)) "$sensor:-10," "$choose:\"start_1\",\"visible\":true"
    # Each tab is chosen at its click and filled at its instrument's.
    for i in $(seq 1 15); do
      for start in $((q + 3)) $((q + 35)); do
        expect "$r" $((start + 2 * i - 2)) "$(tab "$i" choose)" "$choose:\"start_1\""
        expect "$r" $((start + 2 * i - 1)) "$(tab "$i" end)" "$choose:\"start_2\""
      done
    done
    # The full row plays at once, its first note on the instrument of kind 7; then its failure empties it.
    expect "$r" $((q + 33)) "$choose:\"start_3\"" "$(tab 15 end)" \
      '"id":"instrument_6","class":"TMinigameMelodyInstrument","state":"animate_start"'
    expect "$r" $((q + 34)) "$result:\"start_2\",\"visible\":true" "$choose:\"stop\"" "$(tab 1 normal)" \
      "$(tab 15 normal)" "$sensor:-10,"
    expect "$r" $((q + 35)) "$result:\"shown_2\",\"visible\":false"
    expect "$r" $((q + 65)) "$result:\"start_1\",\"visible\":true" "$(tab 15 end)" \
      '"id":"scene_task_execute_object_1","class":"TStateTaskConditionObject","state":"activate"'
    expect "$r" $((q + 66)) '"screen":"locscreen","location":"games_room"' '"id":"melody_door"'
  fi

  # The shooting gallery, the lower row's third door: the sight follows the pointer; a miss costs a coin and each of
  # the five hits (two tins, then the three ducks of the running row, each shot where the seeded row has it at that
  # frame) wins one; every shot fires the "TirShoot" token; with every target down a click is ignored and the game
  # walks out by itself. The money is checked against what it was at the door.
  if [ -f "$r" ]; then
    sg=$(step_after "$demo/play/1-new-game.txt" "The shooting gallery (counted on from here)")
    coins=$(grep -F "\"step\":$sg,\"input\"" "$r" | sed -n 's/.*"money":\(-\{0,1\}[0-9]*\),.*/\1/p')
    gallery='"screen":"galleryscreen","location":"games_gallery"'
    tin='"class":"TMechanicalTargetImage","state"'
    expect "$r" "$sg" "$gallery" "\"id\":\"tin_1\",$tin:\"normal\"" "\"id\":\"tin_2\",$tin:\"normal\"" \
      '"id":"ducks","class":"TMovingTargets","state":"","visible":true,"x":512,"y":250' \
      '"id":"purse_anim","class":"TImageObject","state":"idle"'
    expect_not "$r" "$sg" '"gallery_shot"'
    expect "$r" $((sg + 1)) '"id":"hand","class":"TImageObject","state":"ready_to_shoot","visible":true,"x":512,"y":400'
    # The miss: a coin less, the purse's sound, the token's task done.
    expect "$r" $((sg + 2)) "\"money\":$((coins - 1))," '"id":"hand","class":"TImageObject","state":"shoot"' \
      '"id":"purse_anim","class":"TImageObject","state":"purse_opening"' '{"name":"sounds/click.ogg","group":110,' \
      "\"id\":\"tin_1\",$tin:\"normal\""
    expect_complete "$r" $((sg + 2)) gallery_shot
    expect "$r" $((sg + 3)) "\"money\":$coins," "\"id\":\"tin_1\",$tin:\"shot_hit\"" "\"id\":\"tin_2\",$tin:\"normal\"" \
      '"id":"purse_anim","class":"TImageObject","state":"purse_opening_add"'
    expect "$r" $((sg + 4)) "\"money\":$((coins + 1))," "\"id\":\"tin_2\",$tin:\"shot_hit\""
    # The ducks: each shot wins a coin while the tins stay down.
    for i in 1 2 3; do
      expect "$r" $((sg + 4 + i)) "$gallery" "\"money\":$((coins + 1 + i))," \
        '"id":"purse_anim","class":"TImageObject","state":"purse_opening_add"' \
        "\"id\":\"tin_1\",$tin:\"shot_hit\"" "\"id\":\"tin_2\",$tin:\"shot_hit\""
    done
    # All down: the next click neither shoots nor costs.
    expect "$r" $((sg + 8)) "$gallery" "\"money\":$((coins + 4))," \
      '"id":"hand","class":"TImageObject","state":"ready_to_shoot","visible":true,"x":160,"y":380'
    expect "$r" $((sg + 9)) '"screen":"locscreen","location":"games_room"' "\"money\":$((coins + 4))," '"id":"gallery_door"'
    expect_complete "$r" $((sg + 9)) gallery_shot
  fi

  # The crane (its steps counted from the block's start in the play script): the joystick steers the hook, Take
  # and Drop hook and let go the figures, which go on their places in order only; half-way, Escape saves and the
  # menu's Continue loads that autosave back into the crane, with the two figures in place and the third to go.
  # The game touches no money; its last figure in place completes its task.
  if [ -f "$r" ]; then
    q=$(step_after "$demo/play/1-new-game.txt" "The crane (counted on from here)")
    money=$(grep -F "\"step\":$q,\"input\"" "$r" | sed -n 's/.*"money":\(-\{0,1\}[0-9]*\),.*/\1/p')
    [ -n "$money" ] || fail "report1.json step $q: no money"
    figure() { echo "\"id\":\"block_$1\",\"class\":\"TFigureImage\",\"state\":\"$2\",\"visible\":true,\"x\":$3,\"y\":$4"; }
    hook() { echo "\"id\":\"hook\",\"class\":\"THookImage\",\"state\":\"\",\"visible\":true,\"x\":$1,\"y\":$2"; }
    stick() { echo "\"id\":\"joystic\",\"class\":\"TJoystickImage\",\"state\":\"\",\"visible\":true,\"x\":$1,\"y\":$2"; }
    for step in $(seq "$q" $((q + 33))); do
      expect "$r" "$step" '"screen":"cranescreen","location":"games_crane"' "\"money\":$money,"
    done
    for step in $(seq "$q" $((q + 32))); do
      expect_not "$r" "$step" '"crane_won"'
    done
    # The figures on the floor, the hook over block_2, the stick at rest, the result hidden.
    expect "$r" "$q" "$(figure 1 normal 440 450)" "$(figure 2 normal 560 450)" "$(figure 3 normal 380 450)" \
      "$(hook 560 450)" "$(stick 170 560)" '"id":"crane_done","class":"TTextObject","state":"hidden","visible":false' \
      '"id":"hint_btn","class":"TInterfaceImage","state":"normal"'
    # Take hooks block_2; the stick pushed left leans 25 units that way, the hook and the figure go one unit a step
    # (60 left, then 50 up); let go, the stick is back at rest.
    expect "$r" $((q + 1)) "$(figure 2 on_hook 560 450)" "$(hook 560 450)"
    expect "$r" $((q + 3)) "$(stick 145 560)" "$(figure 2 on_hook 559 450)" "$(hook 559 450)"
    expect "$r" $((q + 4)) "$(stick 170 535)" "$(figure 2 on_hook 500 449)"
    expect "$r" $((q + 5)) "$(stick 170 560)" "$(figure 2 on_hook 500 400)" "$(hook 500 400)"
    # Dropped on its place out of order, it stays where it fell.
    expect "$r" $((q + 6)) "$(figure 2 normal 500 400)" "$(figure 1 normal 440 450)"
    # To block_1 and with it onto the first place: in order, it stays there.
    expect "$r" $((q + 10)) "$(hook 440 450)" "$(figure 1 normal 440 450)"
    expect "$r" $((q + 11)) "$(figure 1 on_hook 440 450)"
    expect "$r" $((q + 14)) "$(figure 1 on_hook 500 450)" "$(hook 500 450)"
    expect "$r" $((q + 15)) "$(figure 1 on_place 500 450)" "$(figure 2 normal 500 400)"
    # Up to block_2 where it fell: taken and dropped there again, now in order, it is in place.
    expect "$r" $((q + 18)) "$(hook 500 400)"
    expect "$r" $((q + 19)) "$(figure 2 on_hook 500 400)" "$(figure 1 on_place 500 450)"
    expect "$r" $((q + 20)) "$(figure 2 on_place 500 400)" "$(figure 3 normal 380 450)"
    # Escape saves and opens the menu, whose Continue is offered; it loads the autosave back into the crane.
    expect "$r" $((q + 21)) '"modal_windows":["scripts/pause_scene.lua"' \
      '"id":"Continue","class":"TInterfaceImage","state":"normal"'
    expect "$r" $((q + 22)) '"modal_windows":["main"' '"game_state":"playing"' '"media":{"music":"room1","ambient":"room1"' \
      "$(figure 1 on_place 500 450)" "$(figure 2 on_place 500 400)" "$(figure 3 normal 380 450)" "$(hook 500 400)" \
      "$(stick 170 560)"
    # The hint shows the next figure in order: the placements came back with the save.
    expect "$r" $((q + 23)) "$(figure 3 hint 380 450)" "$(figure 1 on_place 500 450)" "$(figure 2 on_place 500 400)"
    # The hint turns the button off for the game's hint time (5 s, some 333 steps): still off 289 steps later, on
    # again after 409.
    for step in $(seq $((q + 23)) $((q + 31))); do
      expect "$r" "$step" '"id":"hint_btn","class":"TInterfaceImage","state":"disabled"'
    done
    expect "$r" $((q + 32)) '"id":"hint_btn","class":"TInterfaceImage","state":"normal"'
    # Left and down to block_3, which the hook takes; up and right onto the third place.
    expect "$r" $((q + 27)) "$(hook 380 450)"
    expect "$r" $((q + 28)) "$(figure 3 on_hook 380 450)"
    expect "$r" $((q + 31)) "$(figure 3 on_hook 381 350)"
    expect "$r" $((q + 32)) "$(figure 3 on_hook 500 350)" "$(hook 500 350)"
    # Dropped there, the tower stands: the result shows and the crane's task is complete.
    expect "$r" $((q + 33)) "$(figure 1 on_place 500 450)" "$(figure 2 on_place 500 400)" "$(figure 3 on_place 500 350)" \
      '"id":"crane_done","class":"TTextObject","state":"appear","visible":true,"x":512,"y":560,"text":"The tower stands!"'
    expect_complete "$r" $((q + 33)) crane_won
    # Back walks out to the games room, the money as it was.
    expect "$r" $((q + 34)) '"modal_windows":["main"' '"screen":"locscreen","location":"games_room"' '"id":"crane_door"' \
      "\"money\":$money,"
    expect_complete "$r" $((q + 34)) crane_won
    unset -f figure hook stick
  fi

  # The games room's music, from the walk there to the walk back: however often a game is entered and left (and
  # the crane's game saved and loaded), its theme plays once; an ended repeat of it stops as the next starts.
  if [ -f "$r" ]; then
    g=$(step_after "$demo/play/1-new-game.txt" "The games room (the steps counted on from here)")
    w=$(step_after "$demo/play/1-new-game.txt" "The way back (counted on from here)")
    for step in $(seq "$g" "$w"); do
      line=$(grep -F "\"step\":$step,\"input\"" "$r")
      copies=$(grep -oF '{"name":"sounds/room1_theme.ogg"' <<<"$line" | wc -l)
      if grep -qF '"media":{"music":"room1"' <<<"$line"; then
        [ "$copies" -eq 1 ] || fail "report1.json step $step: $copies copies of the room1 theme, not one"
      else
        [ "$copies" -le 1 ] || fail "report1.json step $step: $copies copies of the room1 theme"
      fi
    done
  fi

  # The notebook, back in room2 (its steps counted from the block's start in the play script): the panel's Note
  # button opens it at the last open task; a leaf turns; a jump to the contents locks the next jump for a moment;
  # the goal's first hint starts the countdown and the second is taken once it has run out; the goal's page is
  # remembered at the close and the book opens there again; the options' sound toggle mutes and then restores the
  # master volume.
  if [ -f "$r" ]; then
    n=$(step_after "$demo/play/1-new-game.txt" "The notebook (counted on from here)")
    expect "$r" "$n" '"modal_windows":["scripts/note_scene.lua"' '"location":"room2"' \
      '"notebook":{"leaf":"5","last_page":""}' '"id":"notebook","class":"TNotebook"' '"text":"4. The waking potion"'
    expect "$r" $((n + 1)) '"notebook":{"leaf":"6","last_page":""}'
    expect "$r" $((n + 2)) '"notebook":{"leaf":"1","last_page":""}' '"class":"TNoteParent","state":"hidden_idle"'
    # The second jump, within the first one's lock, is refused; once the lock has run it opens the goal.
    expect "$r" $((n + 3)) '"notebook":{"leaf":"1","last_page":""}'
    expect "$r" $((n + 4)) '"notebook":{"leaf":"2","last_page":""}'
    expect "$r" $((n + 5)) '"id":"hint_btn","class":"TInterfaceImage","state":"disabled"' \
      '"id":"hint_text","class":"TTextObject","state":"appear_timer","visible":true,"x":512,"y":700,"text":"Hint: Look behind the lamp"'
    expect "$r" $((n + 6)) \
      '"id":"hint_timer","class":"TTextObject","state":"visible","visible":true,"x":600,"y":600,"text":"00:02"'
    expect "$r" $((n + 7)) '"text":"Hint: Try the door in room1"' '"id":"hint_timer","class":"TTextObject","state":"invisible"'
    expect "$r" $((n + 8)) '"notebook":{"leaf":"2","last_page":"goal"}'
    expect "$r" $((n + 9)) '"modal_windows":["scripts/note_scene.lua"' '"notebook":{"leaf":"2","last_page":"goal"}'
    expect "$r" $((n + 11)) '"modal_windows":["scripts/pause_scene.lua"' '"notebook":{"leaf":"","last_page":"goal"}' \
      '"master_volume":1,"mute":false'
    expect "$r" $((n + 13)) '"modal_windows":["scripts/options_scene.lua"' '"master_volume":0,"mute":true'
    expect "$r" $((n + 16)) '"master_volume":0,"mute":true'
    expect "$r" $((n + 18)) '"master_volume":1,"mute":false'
    expect "$r" $((n + 20)) '"modal_windows":["scripts/pause_scene.lua"' '"location":"room2"' '"master_volume":1,"mute":false'
  fi

  # The play metrics ("earlylook" is on, posting off): at the end the game's session block became one record in the
  # user folder's "metrics.txt", led by the version the log names, and the running total went to "time.dat".
  if [ -f "$work/report1.json" ]; then
    metrics=$(find "$XDG_DATA_HOME" -name metrics.txt | head -n 1)
    if [ -z "$metrics" ]; then
      fail "the first run wrote no metrics.txt"
    else
      version=$(sed -n 's/^.*: Wobbleton, version \(.*\)\.\r\{0,1\}$/\1/p' "$(dirname "$metrics")/logfile.txt" | head -n 1)
      # Numbers stand bare, other values in quotes; the fields after the time stamp's three are the block's values.
      case $version in [0-9]*) field=$version ;; *) field="\"$version\"" ;; esac
      n=$(grep -c '^SessionData,' "$metrics")
      [ "$n" -eq 1 ] || fail "metrics.txt holds $n SessionData records"
      grep -E '^SessionData,[0-9]{2}\.[0-9]{2}\.[0-9]{4},[0-9]{2}:[0-9]{2}:[0-9]{2},[0-9]+,' "$metrics" |
        awk -F, -v f="$field" '$5 == f { found = 1 } END { exit !found }' ||
        fail "no SessionData record with the version $field: $(cat "$metrics")"
      [ "$(stat -c %s "$(dirname "$metrics")/time.dat")" = 4 ] || fail "the first run's time.dat is not 4 bytes"
      played1=$(od -An -tu4 "$(dirname "$metrics")/time.dat" | tr -d ' ')
    fi
  fi

  # The potion to the game's end (its steps counted from the block's start in the play script): the garden bed's
  # herb, the keeper's map and recipe, the map's flag, the cloakroom's mushroom, the brew in the kitchen, and the
  # potion given to the keeper, whose gate leads to the ending; the menu, Quit and its yes are the run's last steps.
  if [ -f "$r" ]; then
    p=$(step_after "$demo/play/1-new-game.txt" "The potion (counted on from here)")
    herb='{"item":"herb","frame":"herb","count":1}'
    recipe='{"item":"brew_potion","frame":"recipe_brew","count":1}'
    mushroom='{"item":"mushroom","frame":"mushroom","count":1}'
    potion='{"item":"waking_potion","frame":"waking_potion","count":1}'
    expect "$r" "$p" '"screen":"hiddenscreen","location":"garden_bed"'
    expect "$r" $((p + 6)) "$herb" '"find_things"'
    # Room2's wall gives the cloakroom's code.
    expect "$r" $((p + 8)) '"location":"room2"' '"id":"cloak_hint","class":"TTextObject","state":"","visible":true,"x":820,"y":470,"text":"Cloakroom, cell 1: 4210"'
    # Talked to again, the keeper gives the map (its icon on the panel) and the recipe: received, in the inventory
    # and the current prescription; a herb and a mushroom go in.
    expect "$r" $((p + 10)) '"screen":"slidetalkscreen","location":"room3"' '"recipes":[],"prescription":""' \
      '"id":"keeper","class":"TAppliableDialogLauncherFailNotify","state":"fms_paid"'
    expect "$r" $((p + 11)) '"dialog":"keeper"' '"special":["Map",' "$herb,$recipe]" \
      '"recipes":[{"name":"brew_potion","done":false}],"prescription":"brew_potion","pot":[]' \
      '"id":"keeper_talk","class":"TTextObject","state":"paid","visible":true,"x":512,"y":570,"text":"Here is a map of the house, and the recipe: a herb and a mushroom, brewed in the kitchen'"'"'s pot."' \
      '"id":"Map","class":"TInterfaceImage","state":"appear_first","visible":true'
    expect_complete "$r" $((p + 11)) keeper_recipe
    expect "$r" $((p + 12)) '"dialog":""'
    # The map: the houses on its area; the flag dropped there stands at room2's cross and the navigator points on.
    expect "$r" $((p + 13)) '"id":"map_mask","class":"TMapMaskImage"' '"id":"house_room3","class":"TMapHouseImage"' \
      '"id":"Map","class":"TInterfaceImage","state":"disappear_temporary"' \
      '"id":"button_notify_object","class":"TImageObject","state":"button_init_off"'
    expect "$r" $((p + 14)) '"id":"the_flag","class":"TMapFlagImage","state":"visible","visible":true,"x":700,"y":400' \
      '"id":"button_notify_object","class":"TImageObject","state":"button_init_on"' \
      '"id":"Navigator","class":"TImageObject","state":"down","visible":true'
    expect "$r" $((p + 15)) '"id":"Map","class":"TInterfaceImage","state":"appear"'
    # The cloakroom: cell 1 shows its dial; the third knob turns 0 to 1, the fourth 9 to 0, which opens the cell.
    expect "$r" $((p + 16)) '"id":"number_txt","class":"TTextObject","state":"","visible":true,"x":780,"y":170,"text":"1"' \
      '"x":680,"y":250,"text":"4"' '"x":720,"y":250,"text":"2"' '"x":760,"y":250,"text":"0"' '"x":800,"y":250,"text":"9"' \
      '"id":"luggage_control","class":"TImageObject","state":"password"' \
      '"id":"mushroom","class":"TPickObject","state":"hidden","visible":false'
    expect "$r" $((p + 17)) '"x":760,"y":250,"text":"1"' '"x":800,"y":250,"text":"9"' '"state":"password"'
    expect "$r" $((p + 18)) '"x":800,"y":250,"text":"0"' '"id":"luggage_control","class":"TImageObject","state":"opened_cell"' \
      '"id":"mushroom","class":"TPickObject","state":"normal","visible":true'
    expect "$r" $((p + 19)) "$herb,$recipe,$mushroom]" '"id":"mushroom","class":"TPickObject","state":"success_action"'
    # The kitchen: the pot idles and offers the recipe held; the recipe list shows it, and its knob scrolls it.
    expect "$r" $((p + 20)) '"screen":"potscreen","location":"pot_room"' \
      '"id":"pot_controller","class":"TImageObject","state":"kotel_idle"' '"id":"pot","class":"TMagicPot","state":"normal"' \
      '"id":"recipe_brew","class":"TMagicPotStartupObject","state":"","visible":true,"x":512,"y":240,"children":[{"id":"label","class":"TTextObject","state":"","visible":true,"x":0,"y":0,"text":"Waking potion"}' \
      '"id":"recipes_title_text","class":"TTextObject","state":"appear"' '"id":"brew_potion","class":"TRecipeListBoxItem"' \
      '"id":"recipes","class":"TRecipeListBox","state":"appear","visible":true,"x":150,"y":200' \
      '"id":"label_edit","class":"TAllowTextEditObject"'
    expect "$r" $((p + 21)) '"id":"recipes_knob","class":"TDragMoveKnobImage","state":"","visible":true,"x":40,"y":300' \
      '"id":"recipes","class":"TRecipeListBox","state":"appear","visible":true,"x":150,"y":170'
    # The recipe chosen: held as "Prescription", the pot gathers, its paper opens with the two ingredients; no
    # second copy of the recipe is picked up.
    expect "$r" $((p + 22)) '"special":["Map","Note","Pen","Prescription","Purse"]' "$herb,$recipe,$mushroom]" \
      '"prescription":"brew_potion"' '"id":"pot_controller","class":"TImageObject","state":"kotel_ingredients_gathering"' \
      '"id":"mpso_container","class":"TImageObject","state":"disappear"' \
      '"id":"recipe_check","class":"TRecipeReviewObject","state":"appear"' '"id":"item_herb","class":"TRecipeItem"' \
      '"id":"item_mushroom","class":"TRecipeItem"'
    # The pebble is refused and kept; the herb goes in (the drops fly, the paper updates).
    expect "$r" $((p + 23)) '"carried":"pebble"'
    expect "$r" $((p + 24)) '"id":"pot","class":"TMagicPot","state":"fail_action"' '{"item":"pebble","frame":"pebble","count":1},'"$herb"
    expect "$r" $((p + 26)) '"inventory":[{"item":"pebble","frame":"pebble","count":1},'"$recipe,$mushroom]" \
      '"id":"pot","class":"TMagicPot","state":"invisible"' '"id":"anim_drop_particles","class":"TImageObject","state":"start"' \
      '"id":"recipe_check","class":"TRecipeReviewObject","state":"update_list"'
    expect_not "$r" $((p + 26)) '"brew_potion","clockwork"'
    # The mushroom fills the pot: the recipe's task summons the potion, which rises above the pot.
    expect "$r" $((p + 28)) '"id":"pot","class":"TMagicPot","state":"pot_full"' \
      '"id":"result","class":"TMagicPotResultObject","state":"reset_action","visible":true' '"pot":[]'
    expect_complete "$r" $((p + 28)) brew_potion
    # Taken, the potion uses the recipe up and clears the prescription; the choice opens again.
    expect "$r" $((p + 29)) '"special":["Map","Note","Pen","Purse"]' \
      '"inventory":[{"item":"pebble","frame":"pebble","count":1},'"$potion]" '"prescription":""' \
      '"id":"pot_controller","class":"TImageObject","state":"kotel_idle"' '"id":"mpso_container","class":"TImageObject","state":"appear"'
    expect "$r" $((p + 31)) '"modal_windows":["scripts/pause_scene.lua"' '"location":"room3"'
    # The potion given: the goal is complete, the keeper thanks, the gate opens ...
    expect "$r" $((p + 34)) '"dialog":"keeper"' '"inventory":[{"item":"pebble","frame":"pebble","count":1}]' \
      '"id":"keeper","class":"TAppliableDialogLauncherFailNotify","state":"fms_done"' \
      '"id":"keeper_talk","class":"TTextObject","state":"paid_apply_waking_potion_success","visible":true,"x":512,"y":570,"text":"The waking potion! The gate opens: you are free to go."' \
      '"id":"gate","class":"TStateTaskCheckObject","state":"activate","visible":true'
    expect_complete "$r" $((p + 34)) goal brew_potion
    # ... and, the thanks put away, the hero walks through it to the ending, a screen of its own without the panel;
    # its button ends the game: the menu, whose New game and Continue are offered.
    expect "$r" $((p + 35)) '"game_state":"playing","screen":"endingscreen","location":"ending"' \
      '"id":"the_end","class":"TTextObject","state":"","visible":true,"x":512,"y":150,"text":"The End"' \
      '"id":"to_menu","class":"TInterfaceImage"' '"text":"Back to the menu"'
    expect_not "$r" $((p + 35)) '"id":"menu_button"' '"id":"InventoryBox"'
    expect "$r" $((p + 36)) '"modal_windows":["scripts/pause_scene.lua"' '"game_state":"app_run"' \
      '"id":"NewGame","class":"TInterfaceImage","state":"normal"' '"id":"ResumeGame","class":"TInterfaceImage","state":"disabled"'
    expect "$r" $((p + 38)) '"modal_windows":["scripts/quitverify_scene.lua"' '"text":"Leave the game?"'
    # Nothing of the location stays under the menu: no screen drawn on the way out, no panel.
    for step in $((p + 36)) $((p + 38)); do
      expect "$r" "$step" '"outgoing_screen":""'
      expect_not "$r" "$step" '"id":"panel","on"' '"id":"menu_button"' '"id":"InventoryBox"' '"id":"Purse"'
    done
  fi

  # The restart: Continue loads the last autosave before the end (Escape in room3, the potion brewed and not yet
  # given) back into room3.
  run_demo 2 2-continue.txt --screenshot "$work/room2.png"
  r=$work/report2.json
  if [ -f "$r" ]; then
    expect "$r" 1 '"modal_windows":["scripts/pause_scene.lua"' '"game_state":"app_run"' \
      '"id":"Continue","class":"TInterfaceImage","state":"normal"' '"text":"Welcome, Ada!"' \
      '"audio":{"driver":"dummy"'
    # The quest state came back with the autosave: the potion in hand, the map, the recipe received and used up,
    # no prescription, the goal still open; the keeper waits for the potion, the gate is shut, the cell stays open.
    expect "$r" 3 '"modal_windows":["main"' '"game_state":"playing","screen":"slidetalkscreen","location":"room3"' '"profile":"Ada"' \
      '"money":7,"special":["Map","Note","Pen","Purse"],"inventory":[{"item":"pebble","frame":"pebble","count":1},{"item":"waking_potion","frame":"waking_potion","count":1}],"carried":""' \
      '"recipes":[{"name":"brew_potion","done":false}],"prescription":"","pot":[]' \
      '"id":"keeper","class":"TAppliableDialogLauncherFailNotify","state":"fms_paid"' \
      '"id":"gate","class":"TStateTaskCheckObject","state":"closed","visible":false' \
      '"id":"luggage_control","class":"TImageObject","state":"opened_cell"' '"x":800,"y":250,"text":"0"' \
      '"id":"mushroom","class":"TPickObject","state":"success_action","visible":false' \
      '"id":"Map","class":"TInterfaceImage","state":"visible","visible":true' '"text":"7 coins"'
    expect_complete "$r" 3 brew_potion keeper_recipe clockwork
    expect_not "$r" 3 '"goal","keeper_paid"'
    # Room2's lamp, and the sign and caption it switched on, kept their records through the save.
    expect "$r" 5 '"screen":"locscreen","location":"room2"' '"id":"lamp","class":"TInterfaceImage","state":"on"' \
      '"id":"sign","class":"TPseudo3DImage","state":"on"' '"id":"sign_text","class":"TPseudo3DText"' \
      '"id":"sign_caption","class":"TSlopeTextObject","state":"on"' '"class":"TCommonInventoryObject","state":"visible_picked"'
    expect "$r" 0 '"location":"room2"'
  fi
  [ -s "$work/room2.png" ] || fail "no picture of room2"

  # The second run added its time to "time.dat" (still 4 bytes) and, with posting off, asked no server anything.
  if [ -f "$work/report2.json" ] && [ -n "${played1:-}" ]; then
    user=$(dirname "$metrics")
    [ "$(stat -c %s "$user/time.dat")" = 4 ] || fail "the second run's time.dat is not 4 bytes"
    played2=$(od -An -tu4 "$user/time.dat" | tr -d ' ')
    [ "$played2" -gt "$played1" ] || fail "time.dat did not grow: $played1 then $played2"
    grep -qF 'PostMetrics' "$user/logfile.txt" && fail "the second run posted metrics"
    [ -e "$user/postsettings.xml" ] && fail "the second run fetched the posting settings"
  fi
}

# check_full_screen REPORT: the third run's checks.
check_full_screen() {
  local r=$1
  # Enter in the prompt's name field is its default button's: the player keeps the offered name.
  expect "$r" 1 '"audio":{"driver":"dummy"'
  expect "$r" 3 '"modal_windows":["scripts/pause_scene.lua"' '"profile":"Player"'
  expect "$r" 5 '"location":"room1"'
  expect "$r" 7 '"modal_windows":["main"' '"screen":"locscreen","location":"room2"' '"id":"lamp"' '"money":10,'
  # Hovered, the spyglass names itself and its price; dearer than the ten coins, it is refused with the panel's
  # message and stays.
  expect "$r" 8 '"money":10,' '"id":"spyglass","class":"TBuyObject","state":"normal","visible":true' \
    '"id":"object_hint_text","class":"TTextObject","state":"appear","visible":true,"x":520,"y":430,"text":"A spyglass"' \
    '"id":"price_message_text","class":"TTextObject","state":"appear","visible":true,"x":512,"y":614,"text":"A spyglass: 20 coins"' \
    '"id":"message_text","class":"TTextObject","state":"appear_timer","visible":true,"x":512,"y":648,"text":"Not enough money"'
  # The oil is bought: the panel tells the five coins spent.
  expect "$r" 9 '"money":5,' '"id":"oil","class":"TBuyObject","state":"success_action","visible":false' \
    '"id":"addmoney_message_text","class":"TTextObject","state":"appear_timer","visible":true,"x":760,"y":700,"text":"-5 coins"'
  # The panel's button says its line.
  expect "$r" 10 '{"name":"audio/sfx/dialogs/hello.ogg","group":0,'
  # The cinema's film plays on the video screen; a click ends it and its end walks back to room2.
  expect "$r" 12 '"screen":"videoscreen","location":"cinema"'
  expect "$r" 14 '"modal_windows":["main"' '"screen":"locscreen","location":"room2"' '"id":"cinema_button"'
  # Run 3 ends in the menu's More games: the cross-sell window over the menu, whose second button opens the
  # second game's page (a scripted run opens no browser: the report lists the link).
  local q
  q=$(step_after "$demo/play/3-full-screen.txt" "More games (counted on from here)")
  expect "$r" "$q" '"modal_windows":["scripts/pause_scene.lua"' '"id":"MoreGames","class":"TInterfaceImage"'
  expect "$r" $((q + 2)) '"modal_windows":["scripts/xsell.lua","scripts/pause_scene.lua"' '"opened_urls":[]'
  expect "$r" $((q + 3)) '"opened_urls":["https://games.example.org/clockwork-garden"]'
  expect "$r" $((q + 5)) '"modal_windows":["scripts/pause_scene.lua"' \
    '"opened_urls":["https://games.example.org/clockwork-garden"]'
}

# The third run: a fresh player switches to a window and back in room1 (the device is reset each time), walks on
# to room2, is refused the spyglass and buys the oil, and goes to the cinema, whose film brings it back. Two
# shorter runs of the same script end while the film plays: the pictures they leave differ.
full_screen() {
  fresh_data
  run_demo 3 3-full-screen.txt
  [ -f "$work/report3.json" ] && check_full_screen "$work/report3.json"
  local film=$(($(step_frame "$work/report3.json" 12) + 20))
  for end in "$film" $((film + 20)); do
    fresh_data
    run_frames=$end run_demo "3-$end" 3-full-screen.txt --screenshot "$work/cinema$end.png"
    expect "$work/report3-$end.json" 0 '"screen":"videoscreen","location":"cinema"'
  done
  if [ ! -s "$work/cinema$film.png" ] || [ ! -s "$work/cinema$((film + 20)).png" ]; then
    fail "no pictures of the cinema"
  elif cmp -s "$work/cinema$film.png" "$work/cinema$((film + 20)).png"; then
    fail "the cinema shows the same picture at frames $film and $((film + 20)): its film does not play"
  fi
}

# check_hidden_save REPORT: the fifth run's checks.
check_hidden_save() {
  local r=$1 end
  expect "$r" 19 '"screen":"hiddenscreen","location":"garden_bed"' \
    '"id":"shell","class":"THiddenObject","state":"normal","visible":true' \
    '"id":"entry0","class":"THiddenPanelObject","state":"normal","visible":true' \
    '"id":"hint_btn","class":"TInterfaceImage","state":"normal"'
  # The hint: the spotlight over the shell, the button off, the countdown from the hint time (5 s).
  expect "$r" 20 '"id":"hint","class":"THiddenHintObject","state":"start","visible":true' \
    '"id":"hint_btn","class":"TInterfaceImage","state":"disabled"' \
    '"id":"hint_timer","class":"TTextObject","state":"visible","visible":true,"x":920,"y":686,"text":"00:04"'
  expect "$r" 22 '"id":"shell","class":"THiddenObject","state":"find_success","visible":false' \
    '"id":"feather","class":"THiddenObject","state":"find_success","visible":false' \
    '"id":"entry1","class":"THiddenPanelObject","state":"find_success"'
  expect "$r" 23 '"modal_windows":["scripts/pause_scene.lua"'
  end=$(grep -F '"step":0,"input"' "$r" | sed -n 's/^{"frame":\([0-9]*\),.*/\1/p')
  { [ -n "$end" ] && [ "$end" -lt 700 ]; } || fail "the hidden-object save run did not quit (ended at frame '$end')"
}

# The fifth and sixth runs: the garden bed saved half-way and continued.
hidden() {
  # A fresh player goes straight to room2's garden bed: a hint opens the spotlight over the first thing to find,
  # two are found, Escape saves and the program quits; the next run continues there with both still found and the
  # countdown kept, finds the other three (the search's task gives the herb and notes the brew) and walks back.
  fresh_data
  run_demo 5 5-hidden-save.txt
  [ -f "$work/report5.json" ] && check_hidden_save "$work/report5.json"
  run_demo 6 6-hidden-continue.txt
  r=$work/report6.json
  if [ -f "$r" ]; then
    expect "$r" 3 '"screen":"hiddenscreen","location":"garden_bed"' \
      '"id":"shell","class":"THiddenObject","state":"find_success","visible":false' \
      '"id":"feather","class":"THiddenObject","state":"find_success","visible":false' \
      '"id":"ring","class":"THiddenObject","state":"normal","visible":true' \
      '"id":"hint_timer","class":"TTextObject","state":"visible","visible":true,"x":920,"y":686,"text":"00:0'
    expect_not "$r" 3 '"item":"herb"'
    # All five found: the task is complete, the herb is in the inventory, the countdown hidden and the button off.
    expect "$r" 6 '{"item":"herb","frame":"herb","count":1}' '"complete":["explore","find_things","start"]' \
      '"noted":["goal","explore","light","brew"]' '"id":"hint_btn","class":"TInterfaceImage","state":"disabled"' \
      '"id":"hint_timer","class":"TTextObject","state":"invisible"'
    expect "$r" 8 '"screen":"locscreen","location":"room2"' '"id":"garden_bed"' '{"item":"herb","frame":"herb","count":1}'
  fi
}

# The seventh to ninth runs: the colour game saved and continued, and the penalty kicks lost.
colour() {
  # A fresh player opens the way to the games room and mixes violet in the colour game (its first task), pours blue
  # again and saves there (Escape); the next run continues with the blue still in the glass and the task done:
  # red then makes violet again.
  fresh_data
  run_frames=750 run_demo 7 7-colour-save.txt --seed 1
  r=$work/report7.json
  if [ -f "$r" ]; then
    expect "$r" 29 '"screen":"colourscreen","location":"games_colour"'
    expect "$r" 31 '"id":"glass","class":"TColorDropObject","state":"ac_glass_mix_violet"'
    expect "$r" 32 '"id":"glass","class":"TColorDropObject","state":"ac_glass_clean_blue"'
    expect_complete "$r" 32 mix_violet
    expect "$r" 33 '"modal_windows":["scripts/pause_scene.lua"'
  fi
  run_demo 8 8-colour-continue.txt --seed 1
  r=$work/report8.json
  if [ -f "$r" ]; then
    expect "$r" 3 '"screen":"colourscreen","location":"games_colour"' \
      '"id":"glass","class":"TColorDropObject","state":"ac_glass_clean_blue"'
    expect_complete "$r" 3 mix_violet
    expect_not "$r" 3 '"turn_key"'
    # Red on the blue kept in the glass makes violet.
    expect "$r" 4 '"id":"glass","class":"TColorDropObject","state":"ac_glass_mix_violet"'
    expect "$r" 5 '"id":"glass","class":"TColorDropObject","state":"active"' \
      '"id":"key","class":"TMinigameColorKeyObject","state":"key_state_1"'
    expect_complete "$r" 5 mix_violet turn_key
    expect "$r" 6 '"screen":"locscreen","location":"games_room"'
  fi

  # A ninth run continues the colour runs' autosave, walks back to the games room and loses the penalty kicks: the
  # keeper saves all three shots (the third drawn under --seed 1), the fail panel shows and no token is won.
  run_frames=800 run_demo 9 9-penalty-continue.txt --seed 1
  r=$work/report9.json
  if [ -f "$r" ]; then
    expect "$r" 3 '"screen":"colourscreen","location":"games_colour"'
    expect "$r" 4 '"screen":"locscreen","location":"games_room"' '"complete":["explore","mix_violet","oiled_key","open_door","start"]'
    p=$(step_after "$demo/play/9-penalty-continue.txt" "The penalty kicks (counted on from here)")
    expect "$r" "$p" '"screen":"penaltyscreen","location":"games_penalty"' \
      '"id":"penalty_1","class":"TImageObject","state":"idle"' '"id":"penalty_3","class":"TImageObject","state":"idle"'
    expect "$r" $((p + 1)) '"screen":"locscreen","location":"games_room"'
    expect "$r" $((p + 2)) '"screen":"penaltyscreen","location":"games_penalty"'
    expect "$r" $((p + 4)) '"id":"penalty_1","class":"TImageObject","state":"save"'
    expect "$r" $((p + 5)) '"id":"penalty_2","class":"TImageObject","state":"save"' \
      '"id":"goalkeeper","class":"TImageObject","state":"jump_in_center_3"'
    expect "$r" $((p + 6)) '"screen":"penaltyscreen","location":"games_penalty"' \
      '"id":"penalty_3","class":"TImageObject","state":"save"' \
      '"id":"fail_auto_exit_minigame","class":"TTextObject","state":"appear","visible":true' \
      '"id":"done_auto_exit_minigame","class":"TTextObject","state":"hidden"'
    expect "$r" $((p + 7)) '"screen":"locscreen","location":"games_room"' \
      '"complete":["explore","mix_violet","oiled_key","open_door","start"]'
    for step in $(seq "$p" $((p + 7))); do
      expect_not "$r" "$step" '"penalty_won"'
    done
  fi
}

# The fifth run's script played with every core of the machine busy: its checks pass, and its sound still follows
# the steps (run_demo checks every run's report for that), whatever the machine's speed.
loaded() {
  fresh_data
  # A loop on each core, each ending with this script if it is killed before it stops them.
  local busy=() i
  for i in $(seq "$(nproc)"); do
    (while kill -0 $$ 2>/dev/null; do :; done) &
    busy+=($!)
  done
  run_demo 5 5-hidden-save.txt
  kill "${busy[@]}"
  wait "${busy[@]}" 2>/dev/null
  [ -f "$work/report5.json" ] && check_hidden_save "$work/report5.json"
}

case ${3:-all} in
  new_game | full_screen | hidden | colour | loaded) "$3" ;;
  all) new_game; full_screen; hidden; colour ;;
  *) echo "No part $3 (new_game, full_screen, hidden, colour, loaded)"; exit 2 ;;
esac
if [ $failures -ne 0 ]; then
  echo "$failures failed checks"
  exit 1
fi
echo "The demo played end to end (${3:-all})."
