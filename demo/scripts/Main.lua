-- Process entry of the demo game: Main is called once when the script runtime starts;
-- OnLevelWasLoaded is called with the build index of every scene that finishes loading.

function Main()
  print("[demo] start-up: scripts running")
end

function OnLevelWasLoaded(level)
  if MySceneCtrl and MySceneCtrl.OnLevelLoaded then
    MySceneCtrl.OnLevelLoaded(level)
  end
end
