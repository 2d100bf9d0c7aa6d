-- Drives Ardour headless: a session with a stereo track and the plug-in on it.
-- Phase "create" inserts the plug-in, checks its parameters, sets one and saves;
-- phase "reload" opens the saved session and checks the value came back;
-- phase "restored" opens a project holding a state with slot B and mappings, and saves it again.
local dir, name, phase = KIRVANE_DIR, "kirvane", KIRVANE_PHASE

local function fail (msg) print ("ARDOUR CHECK FAILED: " .. msg); os.exit (1) end

AudioEngine:set_backend ("None (Dummy)", "", "")

local function find_plugin (route)
	local i = 0
	while true do
		local proc = route:nth_plugin (i)
		if proc:isnil () then return nil end
		if proc:display_name () == "Tavelorn Kirvane" then return proc end
		i = i + 1
	end
end

local function param_index (plugin, wanted)
	for i = 0, plugin:parameter_count () - 1 do
		local ok, lbl = pcall (function () return plugin:parameter_label (i) end)
		if ok and lbl == wanted then return i end
	end
	return nil
end

if phase == "create" then
	Session = create_session (dir, name, 48000)
	if not Session then fail ("could not create the session") end
	local tracks = Session:new_audio_track (2, 2, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local route = tracks:front ()
	local proc = ARDOUR.LuaAPI.new_plugin (Session, "Tavelorn Kirvane", ARDOUR.PluginType.VST3, "")
	if proc:isnil () then fail ("Ardour could not instantiate the plug-in") end
	route:add_processor_by_index (proc, 0, nil, true)

	local plugin = proc:to_insert ():plugin (0)
	local names = {}
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_input (i) and plugin:parameter_is_control (i) then
			table.insert (names, plugin:parameter_label (i))
		end
	end
	local listed = table.concat (names, ", ")
	print ("parameters: " .. listed)
	if listed ~= "Drive, Tone, Body, Clean, Type, Cab, Mix, Input, Output, Bypass" then
		fail ("unexpected parameter list: " .. listed)
	end

	local drive = param_index (plugin, "Drive")
	ARDOUR.LuaAPI.set_processor_param (proc, drive, 0.73)
	local input = param_index (plugin, "Input")
	ARDOUR.LuaAPI.set_processor_param (proc, input, 0.25)
	print ("set Drive to " .. ARDOUR.LuaAPI.get_processor_param (proc, drive))
	Session:save_state ("", false, false, false, false, false)
	close_session ()
	print ("ARDOUR CREATE OK")
elseif phase == "restored" then
	-- A project saved with slot B active and MIDI mappings: the live values are B's.
	Session = load_session (dir, name)
	if not Session then fail ("could not load the session") end
	local proc = find_plugin (Session:route_by_name ("Guitar"))
	if not proc then fail ("plug-in missing in the restored project") end
	local plugin = proc:to_insert ():plugin (0)
	local drive = ARDOUR.LuaAPI.get_processor_param (proc, param_index (plugin, "Drive"))
	local output = ARDOUR.LuaAPI.get_processor_param (proc, param_index (plugin, "Output"))
	print ("restored Drive " .. drive .. " Output " .. output)
	if math.abs (drive - 0.2) > 1e-4 then fail ("Drive restored as " .. drive) end
	if math.abs (output - 0.75) > 1e-4 then fail ("Output restored as " .. output) end
	Session:save_state ("", false, false, false, false, false)
	close_session ()
	print ("ARDOUR RESTORED OK")
else
	Session = load_session (dir, name)
	if not Session then fail ("could not load the session") end
	local route = Session:route_by_name ("Guitar")
	if route:isnil () then fail ("track missing after reload") end
	local proc = find_plugin (route)
	if not proc then fail ("plug-in missing after reload") end
	local plugin = proc:to_insert ():plugin (0)
	local drive = ARDOUR.LuaAPI.get_processor_param (proc, param_index (plugin, "Drive"))
	local input = ARDOUR.LuaAPI.get_processor_param (proc, param_index (plugin, "Input"))
	print ("reloaded Drive " .. drive .. " Input " .. input)
	if math.abs (drive - 0.73) > 1e-4 then fail ("Drive came back as " .. drive) end
	if math.abs (input - 0.25) > 1e-4 then fail ("Input came back as " .. input) end
	close_session ()
	print ("ARDOUR RELOAD OK")
end
