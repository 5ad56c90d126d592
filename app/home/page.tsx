export default function HomeRoute() {
  return (
    <div className="flex h-screen flex-col">
      <header className="flex h-[3.05rem] items-center gap-2 border-b px-3 text-sm">
        <span className="font-semibold">Orvanel</span>
        <span>•</span>
        <span>Guest</span>
      </header>
      <main className="flex-1 overflow-auto p-4">
        <div>0%</div>
      </main>
    </div>
  );
}
