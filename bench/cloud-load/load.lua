-- wrk script: CLIENTS connections over THREADS threads (run with -t THREADS -c CLIENTS), for
-- CLIENTS players each with its own session, writing or reading its own node. A thread takes
-- the players i, i + THREADS, ... in turn, one per request. Arguments: MODE (upload|read)
-- TOKENS BODIES THREADS, where BODIES holds one record template per player (setup.py): every
-- "__N__" in it becomes a fresh random number for each request, so that each upload changes
-- those values.
local next_index = 0

function setup(thread)
  thread:set("index", next_index)
  next_index = next_index + 1
end

local function lines(file, first, step)
  local out, i = {}, 0
  for l in io.lines(file) do
    if i >= first and (i - first) % step == 0 then out[#out + 1] = l end
    i = i + 1
  end
  return out
end

local players = {}
local mode
local turn = 0

function init(args)
  math.randomseed(os.time() * 64 + index)
  mode = args[1]
  local step = tonumber(args[4])
  local bodies = mode == "upload" and lines(args[3], index, step) or {}
  for k, l in ipairs(lines(args[2], index, step)) do
    local device, token = l:match("^(%S+) (%S+)$")
    players[k] = {path = "/v1/tree/Users/" .. device, template = bodies[k],
                  headers = {["Authorization"] = "Bearer " .. token,
                             ["Content-Type"] = "application/json"}}
  end
  if #players == 0 then error("no players for thread " .. index) end
end

function request()
  turn = turn % #players + 1
  local p = players[turn]
  if mode ~= "upload" then return wrk.format("GET", p.path .. "/TotalScoreEasy", p.headers) end
  -- A fresh number in pgbench's range (random(1, 2000000000)): counters that all threads
  -- started at 1 put every player's new values side by side in the ordering indexes, and the
  -- writes then waited on the same index pages, which pgbench's random values never do.
  local value = tostring(math.random(1, 2000000000))
  return wrk.format("PATCH", p.path, p.headers, (p.template:gsub("__N__", value)))
end

function done(summary, latency, requests)
  local seconds = summary.duration / 1e6
  local e = summary.errors
  io.write(string.format(
    "RESULT requests=%d seconds=%.2f rps=%.1f p50_ms=%.2f p90_ms=%.2f p99_ms=%.2f max_ms=%.2f " ..
    "errors=%d\n",
    summary.requests, seconds, summary.requests / seconds, latency:percentile(50) / 1000,
    latency:percentile(90) / 1000, latency:percentile(99) / 1000, latency.max / 1000,
    e.connect + e.read + e.write + e.status + e.timeout))
end
