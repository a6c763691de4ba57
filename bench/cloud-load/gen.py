"""Writes what run.sh feeds PostgreSQL and SQLite directly:
  pgbench-prep.sql   the sessions and users of the pgbench clients (pgb-0 .. pgb-N-1)
  pgbench-upload-{song,all}.sql one upload of the 68-child record (record.template: the
                     numbers that change bound to a fresh random value), statement for statement as
                     the service issues it for PATCH /v1/tree/Users/<id> (the session and user
                     look-up of Accounts::Authenticate, the node read of the size limits, then
                     PgStorage::ApplyWrite)
  fill-pg.sql, fill-sqlite.sql  PLAYERS leaderboard nodes, rows as the service would write them
Usage: gen.py OUTDIR CLIENTS PLAYERS"""
import json
import os
import re
import sys

from record import CHANGING, record, template

# PgStorage's statements of a tree write, as their fixed texts: lists travel as arrays.
DELETE_SUBTREES = ("DELETE FROM nodes n USING unnest($1::text[]) AS c(p) "
                   "WHERE n.path>=c.p||'/' AND n.path<c.p||'0'")
WRITE_ROWS = (
    "WITH a AS (SELECT * FROM unnest($1::text[],$2::text[],$3::text[],$4::text[],$5::int[],"
    "$6::int8[],$7::text[],$8::int[],$9::int8[]) AS a(path,parent,grandparent,name,"
    "key_class,key_int,parent_name,parent_key_class,parent_key_int)), "
    "ancestors AS (INSERT INTO nodes(path,parent,grandparent,name,key_class,key_int,"
    "parent_name,parent_key_class,parent_key_int,rank,num,txt,json) SELECT a.*,5,NULL,NULL,"
    "NULL FROM a ON CONFLICT(path) DO NOTHING), "
    "objects AS (UPDATE nodes SET rank=5,num=NULL,txt=NULL,json=NULL WHERE path IN "
    "(SELECT path FROM a) AND rank<>5) "
    "INSERT INTO nodes(path,parent,grandparent,name,key_class,key_int,parent_name,"
    "parent_key_class,parent_key_int,rank,num,txt,json) SELECT * FROM unnest($10::text[],"
    "$11::text[],$12::text[],$13::text[],$14::int[],$15::int8[],$16::text[],$17::int[],"
    "$18::int8[],$19::int[],$20::float8[],$21::text[],$22::text[]) AS v(path,parent,"
    "grandparent,name,key_class,key_int,parent_name,parent_key_class,parent_key_int,rank,"
    "num,txt,json) WHERE NOT EXISTS(SELECT 1 FROM nodes n WHERE n.path=v.path AND "
    "(n.rank,n.num,n.txt,n.json) IS NOT DISTINCT FROM (v.rank,v.num,v.txt,v.json)) "
    "ON CONFLICT(path) DO UPDATE SET rank=excluded.rank,num=excluded.num,txt=excluded.txt,"
    "json=excluded.json")
# The session and its user, one statement (Accounts::Authenticate).
FIND_SESSION_USER = (
    "SELECT s.token_hash,s.user_id,s.family,s.kind,s.expires,s.used,u.id,u.email,"
    "coalesce(u.email_key,''),u.password_hash,u.verified,u.anonymous,u.device_id,u.created "
    "FROM sessions s LEFT JOIN users u ON u.id=s.user_id WHERE s.token_hash=$1")
# The read of the node before a growing write (the node's size limits, TreeService::Write).
READ_NODE = "SELECT path,json FROM nodes WHERE path=$1 OR (path>=$2 AND path<$3) ORDER BY path"


def bound(sql, names):
    """The service's $N placeholders as pgbench variables :names[N-1]."""
    return re.sub(r"\$(\d+)", lambda m: ":" + names[int(m.group(1)) - 1], sql)


def q(s):
    return "'" + s.replace("'", "''") + "'"


def scalar(v):
    """(rank, num, txt, json) of a scalar, as MakeRow in cloud/tree/Tree.cpp."""
    if isinstance(v, bool):
        return (2 if v else 1), None, None, json.dumps(v)
    if isinstance(v, int):
        return 3, str(v), None, json.dumps(v)
    return 4, None, v, json.dumps(v)


def pgbench_upload(rec):
    """rec: a record template; its CHANGING values become a random number per transaction."""
    # Variables hold every text of the statements (the arrays in PostgreSQL's text form),
    # made in the first statement (\gset) so that the statements below carry them as bound
    # parameters, exactly like PQexecPrepared.
    names = list(rec)
    # pgbench binds at most 255 variables a statement: each is used once, in a derived table.
    node, nodekey = "v.node", "v.nodekey"

    def array(items, cast):
        return "ARRAY[" + ",".join(items) + "]::" + cast + "[]::text"

    paths = [f"{node} || '/{n}'" for n in names]
    cols = ["'pgb-tok-' || v.nodekey AS tok", f"{nodekey} AS nodekey", f"{node} AS node",
            f"{node} || '/' AS node_lo", f"{node} || '0' AS node_hi",
            f"{array(paths, 'text')} AS cleared"]
    # The ancestors: "Users" and the node.
    ancestors = [["'Users'", node], ["''", "'Users'"], ["NULL", "''"], ["'Users'", nodekey],
                 ["1", "1"], ["0", "0"], ["''", "'Users'"], ["1", "1"], ["0", "0"]]
    kinds = ["text", "text", "text", "text", "int", "int8", "text", "int", "int8"]
    for k, (items, kind) in enumerate(zip(ancestors, kinds)):
        cols.append(f"{array(items, kind)} AS a{k + 1}")
    columns = [[] for _ in range(13)]
    for n in names:
        if rec[n] == CHANGING:
            rank, num, txt, js = "3", "v.n::float8", "NULL", "v.n::text"
        else:
            r, v, t, j = scalar(rec[n])
            rank, num, txt, js = str(r), v or "NULL", q(t) if t is not None else "NULL", q(j)
        row = [f"{node} || '/{n}'", node, "'Users'", q(n), "1", "0", nodekey, "1", "0", rank, num,
               txt, js]
        for k, v in enumerate(row):
            columns[k].append(v)
    kinds += ["int", "float8", "text", "text"]
    for k, (items, kind) in enumerate(zip(columns, kinds)):
        cols.append(f"{array(items, kind)} AS a{k + 10}")
    out = ["-- generated by gen.py: one upload of the 68-child record",
           "\\set n random(1, 2000000000)",
           "SELECT " + ", ".join(cols) + " FROM (SELECT 'Users/pgb-' || :client_id AS node, "
           "'pgb-' || :client_id AS nodekey, :n::int8 AS n) v \\gset",
           bound(FIND_SESSION_USER, ["tok"]) + ";",
           bound(READ_NODE, ["node", "node_lo", "node_hi"]) + ";",
           "BEGIN;",
           "SELECT pg_advisory_xact_lock(hashtext(:node));",
           bound(DELETE_SUBTREES, ["cleared"]) + ";",
           bound(WRITE_ROWS, [f"a{k}" for k in range(1, 23)]) + ";",
           "SELECT tf_refresh_board(ARRAY[:nodekey]);",
           "COMMIT;"]
    return "\n".join(out) + "\n"


def pgbench_prep(clients):
    return ("DELETE FROM sessions WHERE token_hash LIKE 'pgb-tok-%';\n"
            "DELETE FROM users WHERE id LIKE 'pgb-%';\n"
            "INSERT INTO sessions(token_hash,user_id,family,kind,expires,used) "
            f"SELECT 'pgb-tok-' || g, 'pgb-' || g, 'pgb-f-' || g, 0, 4102444800, 0 "
            f"FROM generate_series(0,{clients - 1}) g;\n"
            "INSERT INTO users(id,email,email_key,password_hash,verified,anonymous,device_id,created) "
            f"SELECT 'pgb-' || g, '', NULL, '', 0, 1, 'pgb-' || g, 0 "
            f"FROM generate_series(0,{clients - 1}) g;\n")


def fill(players, series, concat):
    """Leaderboard players fill-<i>: a node row, UserName and the three TotalScore<D>."""
    node = concat("'fill-'", "g")
    path = concat("'Users/fill-'", "g")
    rows = [f"SELECT 'Users','',NULL,'Users',1,0,'',1,0,5,NULL,NULL,NULL",
            f"SELECT {path},'Users','',{node},1,0,'Users',1,0,5,NULL,NULL,NULL FROM {series}"]
    name = concat("'Player '", "g")
    rows.append(f"SELECT {concat(path, chr(39) + '/UserName' + chr(39))},{path},'Users','UserName',"
                f"1,0,{node},1,0,4,NULL,{name},{concat(chr(39) + chr(34) + chr(39), name, chr(39) + chr(34) + chr(39))} "
                f"FROM {series}")
    for k, d in enumerate(["Easy", "Medium", "Hard"]):
        score = f"((g*7919+{k * 104729})%1000000)"
        rows.append(f"SELECT {concat(path, chr(39) + '/TotalScore' + d + chr(39))},{path},'Users',"
                    f"'TotalScore{d}',1,0,{node},1,0,3,{score},NULL,{concat(score)} FROM {series}")
    cols = ("path,parent,grandparent,name,key_class,key_int,parent_name,parent_key_class,"
            "parent_key_int,rank,num,txt,json")
    head = f"INSERT INTO nodes({cols}) "
    tail = " ON CONFLICT(path) DO NOTHING;\n"
    # Their leaderboard entries, as the service keeps them beside the nodes.
    board = ("INSERT INTO board(child,key,key_class,key_int,rank,num,txt,name,score) "
             "SELECT s.name,s.parent_name,1,0,3,s.num,'',n.json,s.json FROM nodes s JOIN nodes n "
             "ON n.path=s.parent||'/UserName' WHERE s.grandparent='Users' AND "
             "s.parent_name LIKE 'fill-%' AND s.name LIKE 'TotalScore%' "
             "ON CONFLICT(child,key) DO NOTHING;\n")
    return "".join(head + r + tail for r in rows) + board


def main():
    outdir, clients, players = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    files = {
        "pgbench-upload-song.sql": pgbench_upload(template(0, "song")),
        "pgbench-upload-all.sql": pgbench_upload(template(0, "all")),
        "pgbench-prep.sql": pgbench_prep(clients),
        "fill-pg.sql": "BEGIN;\n" + fill(
            players, f"generate_series(0,{players - 1}) g WHERE true",
            lambda *a: "(" + " || ".join(x if x != "g" else "g::text" for x in a) + ")"
            if len(a) > 1 else f"({a[0]})::text") + "COMMIT;\nANALYZE nodes;\nANALYZE board;\n",
        "fill-sqlite.sql": "BEGIN;\n" + fill(
            players, f"(SELECT value AS g FROM generate_series(0,{players - 1})) WHERE true",
            lambda *a: "(" + " || ".join(a) + ")" if len(a) > 1 else f"CAST({a[0]} AS TEXT)")
        + "COMMIT;\nANALYZE;\n",
    }
    for name, text in files.items():
        with open(os.path.join(outdir, name), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
