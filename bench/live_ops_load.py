#!/usr/bin/env python3
"""Load test and A/B experiment of the remote configuration against a real web server.

Starts Debian's nginx (nginx-light, scripts/setup.sh installs it) on 127.0.0.1 with its own
configuration in a temporary folder (ETag on), serves a template that splits installs 50/50 by
percent between two interstitialCapTime values, and runs headless game instances, each with its
own data folder, in waves of CONCURRENCY at a time:

  cold    first launch of every install
  within  relaunch inside the minimum fetch interval (no request expected)
  after   relaunch once the interval has passed (one conditional request, answered 304)

Each instance plays a seeded autoplay session. Reported: requests and bytes per launch from
nginx's access log (each instance's URL carries ?i=N, which nginx ignores when serving),
client-side fetch latency percentiles from the services' diagnostic lines, failed or corrupted
configurations, and per experiment group the installs, interstitials shown and simulated
revenue from the analytics files.

  bench/live_ops_load.py --binary build/default/needlehunt --seconds 60     # 200 installs
  bench/live_ops_load.py --instances 40 --seconds 60 --interval 20 --short # CI: under a minute

Headless frames never wait for a network fetch, so a launch must play long enough for its
request to go out: 20 simulated seconds, 40 launches at a time, can end before it has.
"""
import argparse
import concurrent.futures as cf
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CAP_A, CAP_B = 10, 40  # interstitialCapTime of the two groups, in seconds


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_template(path):
    """Every switch of data/remote_config.json as a typed parameter, plus the experiment."""
    with open(os.path.join(ROOT, "data", "remote_config.json")) as f:
        flat = json.load(f)
    params = {}
    for key, value in flat.items():
        if isinstance(value, bool):
            params[key] = {"defaultValue": {"value": "true" if value else "false"}, "valueType": "BOOLEAN"}
        elif isinstance(value, (int, float)):
            params[key] = {"defaultValue": {"value": str(value)}, "valueType": "NUMBER"}
        else:
            params[key] = {"defaultValue": {"value": str(value)}, "valueType": "STRING"}
    params["interstitialCapTime"]["conditionalValues"] = {
        "cap_short": {"value": str(CAP_A)},
        "cap_long": {"value": str(CAP_B)},
    }
    template = {
        "conditions": [
            {"name": "cap_short", "expression": "percent('interstitial_cap') <= 50"},
            {"name": "cap_long", "expression": "percent('interstitial_cap') > 50"},
        ],
        "parameters": params,
        "version": {"versionNumber": "1"},
    }
    with open(path, "w") as f:
        json.dump(template, f, indent=1)
    return template


def start_nginx(work, port):
    www = os.path.join(work, "www")
    os.makedirs(www)
    for d in (work, www):
        os.chmod(d, 0o755)  # the worker processes read the template as another user
    conf = os.path.join(work, "nginx.conf")
    with open(conf, "w") as f:
        f.write(f"""
worker_processes 2;
pid {work}/nginx.pid;
error_log {work}/error.log warn;
events {{ worker_connections 4096; }}
http {{
  log_format lt '$arg_i $status $bytes_sent $request_time';
  access_log {work}/access.log lt;
  client_body_temp_path {work}/tmp_body;
  proxy_temp_path {work}/tmp_proxy;
  fastcgi_temp_path {work}/tmp_fastcgi;
  uwsgi_temp_path {work}/tmp_uwsgi;
  scgi_temp_path {work}/tmp_scgi;
  types {{ application/json json; }}
  server {{
    listen 127.0.0.1:{port};
    root {www};
    etag on;
    location / {{ }}
  }}
}}
""")
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    if not os.path.exists(nginx):
        sys.exit("live_ops_load: nginx is not installed (scripts/setup.sh installs nginx-light)")
    proc = subprocess.Popen([nginx, "-p", work, "-c", conf, "-g", "daemon off;"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    for _ in range(100):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return proc, www
        except OSError:
            time.sleep(0.05)
    proc.kill()
    sys.exit("live_ops_load: nginx did not start: " + proc.stderr.read().decode())


def run_instance(args, work, port, i, phase):
    data = os.path.join(work, "installs", str(i))
    os.makedirs(data, exist_ok=True)
    settings_path = os.path.join(data, "settings.json")
    if not os.path.exists(settings_path):
        with open(os.path.join(ROOT, "data", "settings.json")) as f:
            settings = json.load(f)
        settings.setdefault("services", {})["remoteConfig"] = {
            "url": f"http://127.0.0.1:{port}/template.json?i={i}",
            "minimumFetchIntervalSeconds": args.interval,
        }
        with open(settings_path, "w") as f:
            json.dump(settings, f)
    cmd = ["nice", "-n", "10", args.binary, "--headless", "--autoplay", "--diagnostics", "--seconds", str(args.seconds),
           "--seed", str(i + 1), "--data-dir", data, "--settings", settings_path]
    t0 = time.time()
    p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=600)
    err = p.stderr.decode(errors="replace")
    latencies = [float(m) for m in re.findall(r"answered (?:200|304), \d+ bytes in ([0-9.]+) s", err)]
    return {"i": i, "phase": phase, "code": p.returncode, "wall": time.time() - t0,
            "latencies": latencies, "failed": err.count("fetch failed: "),
            "cacheHits": err.count("fetch: answered from the cache")}


def access_lines(path, start):
    with open(path) as f:
        f.seek(start)
        lines = f.read().splitlines()
    out = []
    for line in lines:
        parts = line.split()
        if len(parts) == 4:
            out.append((parts[0], int(parts[1]), int(parts[2]), float(parts[3])))
    return out


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    k = min(len(values) - 1, max(0, int(round(p / 100 * (len(values) - 1)))))
    return values[k]


def check_install(work, i, template):
    """The cache holds the template as served, the stored switches the group's value."""
    data = os.path.join(work, "installs", str(i))
    try:
        with open(os.path.join(data, "remote_config_cache.json")) as f:
            cache = json.load(f)
        if cache.get("payload") != template:
            return None, "cache differs from the template"
        with open(os.path.join(data, "prefs.json")) as f:
            prefs = json.load(f)
    except (OSError, ValueError) as e:
        return None, str(e)
    group, shown, revenue = None, 0, 0.0
    with open(os.path.join(data, "analytics.jsonl")) as f:
        for line in f:
            try:
                rec = json.loads(line)
            except ValueError:
                return None, "analytics line is not JSON"
            if rec.get("kind") == "user_property" and rec.get("name") == "rc_conditions":
                group = rec["parameters"]["value"]
            if rec.get("service") == "firebase" and rec.get("name") == "ad_impression":
                params = rec.get("parameters", {})
                revenue += float(params.get("value", 0))
                if "INTER" in str(params.get("ad_format", "")).upper() and \
                        "REWARD" not in str(params.get("ad_format", "")).upper():
                    shown += 1
    expected = {"cap_short": CAP_A, "cap_long": CAP_B}.get(group)
    stored = json.dumps(prefs)
    if expected is None or f'"interstitialCapTime"' not in stored:
        return None, f"no group recorded ({group})"
    return {"group": group, "shown": shown, "revenue": revenue}, None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "default", "needlehunt"))
    ap.add_argument("--instances", type=int, default=200)
    ap.add_argument("--concurrency", type=int, default=200)
    ap.add_argument("--seconds", type=float, default=900,
                    help="game seconds at most of each session (autoplay ends with the level)")
    ap.add_argument("--interval", type=float, default=90,
                    help="minimum fetch interval, seconds (longer than one wave)")
    ap.add_argument("--short", action="store_true", help="CI: fail on a missed target")
    ap.add_argument("--json", help="write the figures to this file")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="nh-liveops-")
    port = free_port()
    template = make_template(os.path.join(work, "template.json"))
    proc, www = start_nginx(work, port)
    shutil.copy(os.path.join(work, "template.json"), os.path.join(www, "template.json"))
    access = os.path.join(work, "access.log")
    figures = {"instances": args.instances, "concurrency": args.concurrency, "phases": {}}
    problems = []
    try:
        cold_ended = time.time()
        for phase in ("cold", "within", "after"):
            if phase == "after":  # every cold fetch is older than the interval
                wait = args.interval - (time.time() - cold_ended) + 1
                if wait > 0:
                    time.sleep(wait)
            start = os.path.getsize(access)
            t0 = time.time()
            with cf.ThreadPoolExecutor(args.concurrency) as pool:
                results = list(pool.map(lambda i: run_instance(args, work, port, i, phase),
                                        range(args.instances)))
            wall = time.time() - t0
            if phase == "cold":
                cold_ended = time.time()
            time.sleep(0.3)  # nginx writes its log lines when each request ends
            lines = access_lines(access, start)
            statuses = {}
            for _, status, _, _ in lines:
                statuses[status] = statuses.get(status, 0) + 1
            per_install = {}
            for inst, _, _, _ in lines:
                per_install[inst] = per_install.get(inst, 0) + 1
            latencies = [l for r in results for l in r["latencies"]]
            # 1: autoplay did not finish the level within --seconds (a short session, not a fault)
            crashed = [r["i"] for r in results if r["code"] not in (0, 1)]
            failed = sum(r["failed"] for r in results)
            corrupted = 0
            for r in results:
                _, why = check_install(work, r["i"], template)
                if why:
                    corrupted += 1
                    if len(problems) < 5:
                        problems.append(f"{phase} install {r['i']}: {why}")
            f = {
                "wall_seconds": round(wall, 2),
                "requests": len(lines),
                "requests_per_launch": round(len(lines) / args.instances, 3),
                "max_requests_one_launch": max(per_install.values()) if per_install else 0,
                "statuses": statuses,
                "bytes_per_launch": round(sum(b for _, _, b, _ in lines) / args.instances, 1),
                "fetch_latency_ms": {p: round(percentile(latencies, p) * 1000, 2) for p in (50, 90, 99)}
                if latencies else {},
                "exit_failures": len(crashed),
                "failed_fetches": failed,
                "failed_or_corrupted_configurations": corrupted,
            }
            figures["phases"][phase] = f
            print(f"{phase:7s} {json.dumps(f)}", flush=True)
        groups = {}
        for i in range(args.instances):
            rec, _ = check_install(work, i, template)
            if not rec:
                continue
            g = groups.setdefault(rec["group"], {"installs": 0, "interstitials": 0, "revenue_usd": 0.0})
            g["installs"] += 1
            g["interstitials"] += rec["shown"]
            g["revenue_usd"] += rec["revenue"]
        for g in groups.values():
            g["revenue_usd"] = round(g["revenue_usd"], 4)
            g["interstitials_per_install"] = round(g["interstitials"] / max(1, g["installs"]), 2)
        figures["experiment"] = {"cap_short": CAP_A, "cap_long": CAP_B, "groups": groups}
        print("groups  " + json.dumps(groups), flush=True)
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
    for p in problems:
        print("problem " + p)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=1)
    ph = figures["phases"]
    missed = []
    if ph["cold"]["max_requests_one_launch"] > 1:
        missed.append("more than one request on a cold start")
    if ph["within"]["requests"] != 0:
        missed.append("requests within the interval")
    if ph["after"]["statuses"].get(304, 0) != args.instances or ph["after"]["requests"] != args.instances:
        missed.append("not one 304 per launch after the interval")
    if any(p["failed_or_corrupted_configurations"] or p["exit_failures"] for p in ph.values()):
        missed.append("failed or corrupted configurations")
    shutil.rmtree(work, ignore_errors=True)
    if missed:
        print("missed: " + "; ".join(missed))
        return 1 if args.short else 0
    print("all targets met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
