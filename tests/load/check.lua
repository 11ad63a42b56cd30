-- wrk script of the load test: cycles through the paths in LOAD_PATHS (one a line) and checks
-- every response against the reference archive named by its Content-Disposition, read from
-- the folder LOAD_REFERENCES. The first responses that differ go to LOAD_REJECTS. done()
-- prints one line for the test to read: RESULT served=... wrong=... and wrk's socket errors.

local paths = {}
for path in (os.getenv("LOAD_PATHS") or ""):gmatch("[^\n]+") do
  paths[#paths + 1] = path
end

local references = {}
local function reference(name)
  if references[name] == nil then
    local file = io.open(os.getenv("LOAD_REFERENCES") .. "/" .. name, "rb")
    references[name] = file and file:read("*a") or false
    if file then file:close() end
  end
  return references[name]
end

local threads = {}
function setup(thread)
  thread:set("id", #threads + 1)
  threads[#threads + 1] = thread
end

served, wrong, next_path = 0, 0, 0

function request()
  next_path = next_path % #paths + 1
  return wrk.format("GET", paths[next_path])
end

local function archive_name(headers)
  for name, value in pairs(headers) do
    if name:lower() == "content-disposition" then
      return value:match('filename="([^"/]+)"')
    end
  end
end

function response(status, headers, body)
  served = served + 1
  local name = archive_name(headers)
  if status == 200 and name ~= nil and reference(name) == body then return end
  wrong = wrong + 1
  if wrong <= 5 then
    local file = io.open(string.format("%s/%d-%d-%d-%s", os.getenv("LOAD_REJECTS"), id, wrong,
                                       status, name or "unnamed"), "wb")
    file:write(body)
    file:close()
  end
end

function done(summary)
  local all_served, all_wrong = 0, 0
  for _, thread in ipairs(threads) do
    all_served = all_served + thread:get("served")
    all_wrong = all_wrong + thread:get("wrong")
  end
  local errors = summary.errors
  io.write(string.format("RESULT served=%d wrong=%d connect=%d read=%d write=%d status=%d " ..
                         "timeout=%d\n", all_served, all_wrong, errors.connect, errors.read,
                         errors.write, errors.status, errors.timeout))
end
