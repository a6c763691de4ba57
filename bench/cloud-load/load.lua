-- wrk script: one connection per thread (run with -t N -c N), each a player with its own
-- session writing or reading its own node. Arguments: MODE (upload|read) TOKENS BODIES, where
-- BODIES holds one record template per player (setup.py): every "__N__" in it becomes a
-- counter that grows with each request, so that each upload changes those values.
local next_index = 0

function setup(thread)
  thread:set("index", next_index)
  next_index = next_index + 1
end

local function line(file, n)
  local i = 0
  for l in io.lines(file) do
    if i == n then return l end
    i = i + 1
  end
  error("no line " .. n .. " in " .. file)
end

local req, path, headers, template
local count = 0

function init(args)
  local mode, tokens, bodies = args[1], args[2], args[3]
  local device, token = line(tokens, index):match("^(%S+) (%S+)$")
  headers = {["Authorization"] = "Bearer " .. token, ["Content-Type"] = "application/json"}
  path = "/v1/tree/Users/" .. device
  if mode == "upload" then
    template = line(bodies, index)
  else
    req = wrk.format("GET", path .. "/TotalScoreEasy", headers)
  end
end

function request()
  if not template then return req end
  count = count + 1
  return wrk.format("PATCH", path, headers, (template:gsub("__N__", tostring(count))))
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
