// The processes of a program the e2e harness started, and their resident memory, for the window benches.
import fs from "node:fs";

// The program started for this app (its exit file is in its environment) and its web process.
export function processes(app) {
  const pids = fs.readdirSync("/proc").filter((p) => /^\d+$/.test(p));
  const read = (pid, file) => {
    try {
      return fs.readFileSync(`/proc/${pid}/${file}`, "utf8");
    } catch {
      return "";
    }
  };
  const program = pids.find((pid) => read(pid, "comm").trim() === "orvanel" && read(pid, "environ").includes(app.exitFile));
  const web = pids.find((pid) => read(pid, "comm").startsWith("WebKitWebProces") &&
                                 read(pid, "stat").split(") ")[1]?.split(" ")[1] === program);
  return { program, web };
}

export function rssMb(pid) {
  let status = "";
  try {
    status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  } catch {
    // gone
  }
  const rss = /VmRSS:\s+(\d+)/.exec(status);
  if (!rss) throw new Error(`process ${pid} has ended`);
  return Number(rss[1]) / 1024;
}
